// Printing records: as UTF-8 text lines or JSON Lines, all of it through one buffer that
// goes to standard output in large writes.
#ifndef LOGTRACE_TOOLS_RECORD_OUTPUT_H
#define LOGTRACE_TOOLS_RECORD_OUTPUT_H

#include <string>

#include "log_reader.h"

namespace logtrace_cat {

// What a file's records are printed with, worked out once per file.
struct FileLabels {
    std::string name;      // as it was given
    std::string json;      // the name as a JSON string
    std::string idName;    // the name in an `id`: without directory and ".gz"
    std::string nameDate;  // the date the name carries, for records that have none
    // The start of a record's `id` as JSON ("\"<idName>/<origin>/"), for `idOrigin`;
    // empty until the first record's.
    std::string idOrigin;
    std::string idStart;
};

FileLabels LabelsOf(const std::string& name);

// Records without a date (hourly and daily plain files have no banner) take it from the
// period the file's name carries: <prefix>YYYYMMDDHH.log or <prefix>YYYYMMDD.log, also
// compressed (.log.gz). Empty when it carries none.
std::string DateOfName(const std::string& file);

// The date a record is printed and merged with: its own, or its file's name's.
inline const std::string& DateOf(const Entry& entry, const FileLabels& labels) {
    return entry.date.empty() ? labels.nameDate : entry.date;
}

// Prints one entry (a record, or a day's header in text) into the output buffer, which
// is written out whenever it is full (1 MiB).
void PrintEntry(const Entry& entry, FileLabels* labels, bool json, bool nameFiles);

// Writes out the output buffer and flushes standard output; false, with a message on
// standard error, when a part of what was printed could not be written (a full disk, a
// reader gone).
bool FlushOutput();

}  // namespace logtrace_cat

#endif  // LOGTRACE_TOOLS_RECORD_OUTPUT_H

// Reading the files the loggers write: plain lines with day banners, extended text
// records with title blocks, and XML documents (also ones cut short).
#ifndef LOGTRACE_TOOLS_LOG_READER_H
#define LOGTRACE_TOOLS_LOG_READER_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

#include "record_context.h"

namespace logtrace_cat {

// The bounds of reading, the same for a whole reading and for the follower. A record's
// message is kept up to kMessageLimit bytes; past it the message is printed cut, with
// kCutMark behind it. A line, or an XML record, is looked at whole up to kUnitLimit bytes
// (the reading window grows to that for it, as far as memory allows); a longer one is read
// from what the window holds of it, cut the same way, and the rest of it is passed over.
constexpr size_t kMessageLimit = size_t{8} << 20;
constexpr size_t kUnitLimit = size_t{32} << 20;
constexpr char kCutMark[] = " [cut: the record is longer]";

struct Entry {
    bool day = false;     // a day banner or title block, not a record
    std::string date;     // "2008-03-14": the date of the day it belongs to, or empty
    std::string weekday;  // "FRI" (day entries)
    std::string time;     // "09:05:07.042"
    bool hasLevel = false;
    long long level = 1;
    bool hasColor = false;
    long long color = 0;
    bool hasUserData = false;
    long long userData = 0;
    bool encoded = false;
    std::string message;  // the text as the logger got it (decoded when encoded or escaped)
    // The thread context the message began with ("[ctx request=42] "), split off it.
    bool hasContext = false;
    ContextPairs context;
    bool cut = false;  // the message went on past kMessageLimit (or its record past
                       // kUnitLimit): it holds the first part only
    // Where the record begins in its file (bytes; in a compressed file, in its content),
    // and the date and time of the file's first record: with the file's name, a key of the
    // record that stays the same whenever it is read, also across an emptying.
    long long offset = -1;
    std::string origin;
    // How the message's bytes are to be read: as the XML document declares them, or (text
    // lines) as UTF-8 when they are valid UTF-8 and as GB18030 otherwise.
    enum class Charset { kUtf8OrGb, kGb, kUtf8 } charset = Charset::kUtf8OrGb;
};

enum class Format { kPlain, kExtendedText, kXml };

// The date and time of a record as Entry::origin holds them: "2008-03-14T09:05:07.042", or
// "T09:05:07.042" for a record whose file gives no date.
std::string Origin(const Entry& entry);

// What a follower knows of a file from the part it has read.
struct ReadState {
    bool known = false;  // the form (and an XML document's set) is known
    Format format = Format::kPlain;
    bool utf8 = false;
    std::string date;  // the date of the day the next records belong to
    // Text forms: the last record printed, while a line that goes on with its message may
    // still follow (its message holds the lines printed so far).
    bool inRecord = false;
    Entry record;
    // The rest of a line or record longer than the largest read is passed over.
    bool skipping = false;
};

// Parses the bytes that follow the part of a file already read (all of it when `state` is
// new). Only what is known to be whole is read: whole lines, and of those a text record
// only once the line after it, or `atRest` (the bytes reach the end of a file that stays
// put), shows that its message is over; an XML record only once the next record, or the
// document tail, follows it in the logger's order. `*next` is how many of the bytes were
// read; a later read starts behind them (an XML document's next record overwrites its
// tail, which is never read). Content that is no log (a line of another program, a record
// whose encoding is broken) is passed over, and `*error` tells of the first such. False
// when nothing can be read at all (an XML document whose head never ends). `full`: the
// bytes are as many as a read may take and more follow; a line or record that begins
// them and does not end in them is read from them, cut (Entry::cut), and its rest passed
// over by the reads after.
bool ParseLogFrom(const std::string& bytes, bool atRest, bool full, ReadState* state,
                  std::vector<Entry>* entries, size_t* next, std::string* error);

// ---- The pieces both readings are made of ----------------------------------------------

// True when `text` holds `what` at `at` (false when `at` lies past its end).
bool HasAt(std::string_view text, size_t at, std::string_view what);

// True when `line` starts with a time "HH:MM:SS:mmm", as every record does.
bool IsTime(std::string_view line);

// Every field of `entry` back to its default, keeping the strings' storage.
void ClearEntry(Entry* entry);

// True when the content starts as an XML document of the loggers does (its first bytes).
bool LooksLikeXml(std::string_view bytes);

// The declaration names the document's set: UTF-8, or the GB ones.
bool DeclaresUtf8(std::string_view bytes);

// What a line of a text log is.
enum class LineKind {
    kRecord,     // the first line of a record (`*entry` holds it)
    kDay,        // a plain day banner or a title block's date (`*entry` holds it)
    kTitle,      // the rest of a banner or title block
    kBlank,      // a banner's or title block's, or a message's
    kOther,      // a line that goes on with a message, or no log line
    kBadRecord,  // a record whose encoded message does not decode
};

// What was seen of a text log's form.
struct TextForm {
    bool sawTitle = false;
    bool sawBanner = false;
    bool sawRecordSeparator = false;  // "  | " between time and message
};

// Reads one line of a text log (without its line end). A day sets `*date`, the date the
// records after it take.
LineKind ReadTextLine(std::string_view line, long long offset, std::string* date, Entry* entry,
                      TextForm* form);

// The format a text log's lines showed.
Format TextFormat(const TextForm& form);

// Appends a line that goes on with the message of `entry`, as "\n" and the line.
void AppendLine(std::string_view line, Entry* entry);

// Where the fields of a record lie: the text of each between the first "<xx>" and the
// first "</xx>" after it (tm, lv, ct, ud, ec, dt).
enum RecordField { kTm, kLv, kCt, kUd, kEc, kDt, kFields };
struct RecordFields {
    size_t open[kFields];
    size_t close[kFields];
};

// Walks the tags of `bytes` from `from` (behind a record's "<ln>") to its "</ln>": where that
// begins, or npos when the bytes end before it. Each byte is looked at once.
size_t WalkRecord(std::string_view bytes, size_t from, RecordFields* fields);

// Reads the record whose fields WalkRecord found in `bytes` (from its "<ln>" to before its
// "</ln>"; with `cutShort`, what is read of a longer one, whose message may run to their
// end). False for an encoded message that does not decode. A record without a time is
// none to print.
bool ReadRecordFields(std::string_view bytes, const RecordFields& fields, bool cutShort, bool utf8,
                      const std::string& date, Entry* entry, std::string* scratch);

// Reads a day title's date element's text ("FRI 2008/03/14"); false when it is too short
// to be one (the document is read no further). Sets `*date`.
bool ReadXmlDate(std::string_view text, std::string* date, Entry* entry);

}  // namespace logtrace_cat

#endif  // LOGTRACE_TOOLS_LOG_READER_H

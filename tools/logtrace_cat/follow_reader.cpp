// The follower's reading of the part of a file added since its last read: only what the
// logger is known to have finished, read with the same parsers and bounds as a whole
// reading.
#include <string.h>

#include "extended/document_format.h"
#include "log_reader.h"

namespace logtrace_cat {

namespace {

// The lines of `bytes`: only whole lines are read, a line that is no log line is passed
// over (`*error` tells of the first), and the last record is left for a later read until
// its message is known to be over (see ParseLogFrom). `*consumed` is how many bytes were
// read.
void ParseTextFrom(std::string_view bytes, std::string* date, ReadState* follow, bool atRest,
                   bool full, std::vector<Entry>* entries, std::string* error, size_t* consumed) {
    TextForm form;
    size_t lineNumber = 0;
    const size_t first = entries->size();
    // Where the last record's first line begins, while a line that goes on with its
    // message may still follow.
    size_t openRecord = std::string::npos;
    Entry entry;
    *consumed = 0;
    if (follow->skipping) {  // the rest of a line longer than a read
        const size_t end = bytes.find('\n');
        *consumed = end == std::string_view::npos ? bytes.size() : end + 1;
        follow->skipping = end == std::string_view::npos;
    }
    const size_t skipped = *consumed;
    for (size_t start = *consumed; start < bytes.size(); *consumed = start) {
        const size_t lineStart = start;
        const size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            break;
        }
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // No message holds a NUL: such a line is nothing a logger wrote.
        const bool binary = memchr(line.data(), '\0', line.size()) != nullptr;
        const LineKind kind =
            binary ? LineKind::kOther
                   : ReadTextLine(line, static_cast<long long>(lineStart), date, &entry, &form);
        if (kind == LineKind::kRecord || kind == LineKind::kDay) {
            entries->push_back(std::move(entry));
            openRecord = kind == LineKind::kRecord ? lineStart : std::string::npos;
            continue;
        }
        if (kind == LineKind::kTitle) {
            openRecord = std::string::npos;
            continue;
        }
        if (kind == LineKind::kBlank) {
            continue;
        }
        if (kind == LineKind::kOther && !binary) {
            // A message that held a line end goes on here.
            if (entries->size() > first && !entries->back().day) {
                AppendLine(line, &entries->back());
                continue;
            }
            // It goes on with a record that an earlier read printed: printed with that
            // record's time as a record of its own.
            if (entries->size() == first && follow->inRecord) {
                entries->push_back(follow->record);
                entries->back().message.assign(line.data(), line.size());
                entries->back().offset = static_cast<long long>(lineStart);
                openRecord = lineStart;
                continue;
            }
        }
        if (error->empty()) {
            *error = "line " + std::to_string(lineNumber) +
                     (kind == LineKind::kBadRecord ? " holds no valid encoding"
                      : binary                     ? " holds NUL bytes"
                                                   : " is no log line");
        }
        openRecord = std::string::npos;
    }
    if (full && *consumed == skipped && *consumed < bytes.size()) {
        // No line ends in a read as large as they come: the line is read from it, cut.
        const std::string_view line = bytes.substr(*consumed);
        const bool binary = memchr(line.data(), '\0', line.size()) != nullptr;
        const LineKind kind =
            binary ? LineKind::kOther
                   : ReadTextLine(line, static_cast<long long>(*consumed), date, &entry, &form);
        if (kind == LineKind::kRecord) {
            entry.cut = true;
            entries->push_back(std::move(entry));
            openRecord = *consumed;  // what comes after its line end goes on with it
        } else if (error->empty()) {
            *error = "a line longer than " + std::to_string(bytes.size()) + " bytes";
        }
        *consumed = bytes.size();
        follow->skipping = true;
    }
    if (openRecord != std::string::npos && !(atRest && *consumed == bytes.size()) &&
        !follow->skipping) {
        entries->pop_back();  // read again, with the lines that go on with it
        *consumed = openRecord;
        follow->inRecord = false;
    } else if (openRecord != std::string::npos) {
        follow->inRecord = true;
        follow->record = entries->back();
        follow->record.message.clear();
    } else if (!follow->skipping) {  // (a record cut short goes on after its line end)
        follow->inRecord = false;
    }
}

// Where a document goes on after `*at` (the end of its head, a record or a title), in the
// order the logger writes it: a record, or closers and a new day's title. False at the
// document tail, at an element cut short, or at bytes a read caught being overwritten (a
// follower's read may see the old tail where a record has just begun): nothing behind
// them is read yet.
bool NextInOrder(std::string_view bytes, size_t* at) {
    // Line ends, and the spaces over records whose writes failed (blanked by the logger).
    const auto skipBlanks = [bytes](size_t from) {
        const size_t next = bytes.find_first_not_of(" \r\n", from);
        return next == std::string_view::npos ? bytes.size() : next;
    };
    size_t p = skipBlanks(*at);
    if (HasAt(bytes, p, "</log>")) {
        p = skipBlanks(p + 6);
        if (!HasAt(bytes, p, "</day>")) {
            return false;
        }
        p = skipBlanks(p + 6);
    }
    if (HasAt(bytes, p, "<ln>")) {
        *at = p;
        return true;
    }
    // A title only once it is whole, up to the <log> its records go in.
    if (HasAt(bytes, p, "<day>") && bytes.find(logtrace::kTitleEnd, p) != std::string::npos) {
        *at = p;
        return true;
    }
    return false;
}

// True when what follows a record's end at `at` shows that the write of the record was
// whole: the next record, closers and a new day, or the whole document tail. A write that
// failed part-way leaves its record followed by part of the tail, and the logger's next
// write goes over it.
bool FollowedInOrder(std::string_view bytes, size_t at) {
    static const std::string kTail = std::string(logtrace::kLineEnd) + logtrace::kLogClose +
                                     logtrace::kDayClose + logtrace::kDocClose;
    size_t next = at;
    return NextInOrder(bytes, &next) || HasAt(bytes, at, kTail);
}

// How far behind a document's end bytes are past any write in progress.
constexpr size_t kSettledDistance = 64 * 1024;

// True when the record at `at` begins as the logger writes every record: "<ln>", its time
// and "<lv>", which cover more than the document tail that a record is written over.
bool WholeRecordStart(std::string_view bytes, size_t at) {
    static const char kOpen[] = "<ln>\r\n<tm>";
    static const char kAfterTime[] = "</tm>\r\n<lv>";
    const size_t timeAt = at + sizeof kOpen - 1;
    return HasAt(bytes, at, kOpen) && IsTime(bytes.substr(timeAt)) &&
           HasAt(bytes, timeAt + 12, kAfterTime);
}
static_assert(sizeof "<ln>\r\n<tm>00:00:00:000</tm>\r\n<lv>" - 1 >
                  sizeof "</log>\r\n</day>\r\n</doc>\r\n" - 1,
              "a record's checked start covers the tail it is written over");

// The whole records and day titles of a part of a document that starts between two
// elements, that follow on in the order the logger writes; `*consumed` is where the first
// element cut short, or the document tail, begins: what a later read starts with.
void ParseXmlFrom(std::string_view bytes, bool utf8, bool full, std::string* date,
                  ReadState* follow, std::vector<Entry>* entries, std::string* error,
                  size_t* consumed) {
    size_t at = 0;
    if (follow->skipping) {  // the rest of a record longer than a read
        const size_t end = bytes.find("</ln>");
        if (end == std::string_view::npos) {
            *consumed = bytes.size() > 4 ? bytes.size() - 4 : 0;
            return;
        }
        at = end + 5;
        follow->skipping = false;
    }
    bool moved = false;                          // past a record or title
    size_t nextDate = bytes.find("<date>", at);  // looked up again once passed
    Entry entry;
    std::string scratch;
    for (;; *consumed = at) {
        if (!NextInOrder(bytes, &at)) {
            break;
        }
        if (nextDate != std::string_view::npos && nextDate < at) {
            nextDate = bytes.find("<date>", at);
        }
        const size_t nextRecord = bytes.find("<ln>", at);
        if (nextDate == std::string_view::npos && nextRecord == std::string_view::npos) {
            break;
        }
        if (nextDate < nextRecord) {
            const size_t dateEnd = bytes.find("</date>", nextDate);
            if (dateEnd == std::string_view::npos) {
                break;  // cut short
            }
            const size_t titleEnd = bytes.find(logtrace::kTitleEnd, dateEnd + 7);
            if (titleEnd == std::string_view::npos ||
                !ReadXmlDate(bytes.substr(nextDate + 6, dateEnd - nextDate - 6), date, &entry)) {
                break;  // cut short, or no date
            }
            entries->push_back(std::move(entry));
            at = titleEnd + strlen(logtrace::kTitleEnd);
            moved = true;
            continue;
        }
        RecordFields fields;
        const size_t end = WalkRecord(bytes, nextRecord + 4, &fields);
        if (end == std::string_view::npos && full && !moved) {
            // No record ends in a read as large as they come: it is read from it, cut.
            if (ReadRecordFields(bytes, fields, true, utf8, *date, &entry, &scratch) &&
                !entry.time.empty()) {
                entry.offset = static_cast<long long>(nextRecord);
                entries->push_back(std::move(entry));
            }
            follow->skipping = true;
            at = bytes.size() - 4;
            break;
        }
        if (end == std::string_view::npos) {
            break;  // a record cut short: the document ends here
        }
        // A read may catch a record over the old tail: its first bytes then show the
        // tail's. Read again later, unless so much follows that no write can be at it.
        if (!WholeRecordStart(bytes, nextRecord) && bytes.size() - end < kSettledDistance) {
            break;
        }
        if (!FollowedInOrder(bytes, end + 5)) {
            break;  // its write may have failed: read again once the next write is in
        }
        const bool valid =
            ReadRecordFields(bytes.substr(0, end), fields, false, utf8, *date, &entry, &scratch);
        if (!valid && error->empty()) {
            *error = "a record holds no valid encoding";
        }
        if (valid && !entry.time.empty()) {
            entry.offset = static_cast<long long>(nextRecord);
            entries->push_back(std::move(entry));
        }
        at = end + 5;
        moved = true;
    }
    *consumed = at;
}

}  // namespace

bool ParseLogFrom(const std::string& bytes, bool atRest, bool full, ReadState* state,
                  std::vector<Entry>* entries, size_t* next, std::string* error) {
    *next = 0;
    size_t start = 0;  // where the records begin: behind a document's head
    if (!state->known) {
        // The file's beginning: its form shows once its first line or its head is whole.
        // A file that begins with NUL bytes is a document cut short while its logger went
        // on writing at its old place: it is decided once the logger has started it
        // again.
        if (bytes.empty() || bytes[0] == '\0') {
            return true;
        }
        if (LooksLikeXml(bytes)) {
            const size_t headEnd = bytes.find(logtrace::kHeadEnd);
            if (headEnd == std::string::npos) {
                if (bytes.size() < logtrace::kDetectionWindow) {
                    return true;  // the head is still being written
                }
                *error = "an XML document without its <doc> element";
                return false;
            }
            start = headEnd + strlen(logtrace::kHeadEnd);
            state->format = Format::kXml;
            state->utf8 = DeclaresUtf8(bytes);
        } else if (bytes.find('\n') == std::string::npos && !full) {
            return true;
        } else {
            state->format = Format::kPlain;
        }
        state->known = true;
    }
    const std::string_view view = std::string_view(bytes).substr(start);
    const size_t first = entries->size();
    if (state->format == Format::kXml) {
        ParseXmlFrom(view, state->utf8, full, &state->date, state, entries, error, next);
        for (size_t i = first; i < entries->size(); ++i) {
            Entry& entry = (*entries)[i];
            entry.offset += entry.day ? 0 : static_cast<long long>(start);
        }
        *next += start;
    } else {
        ParseTextFrom(view, &state->date, state, atRest, full, entries, error, next);
    }
    return true;
}

}  // namespace logtrace_cat

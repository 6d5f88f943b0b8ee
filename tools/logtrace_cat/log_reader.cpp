// Parsers of the three file forms.
#include "log_reader.h"

#include <stdlib.h>
#include <string.h>

#include <string_view>

#include "common/encode.h"
#include "common/fixed_texts.h"
#include "extended/document_format.h"

namespace logtrace_cat {

namespace {

using logtrace::kWeekdayNames;
using logtrace::TextsOf;
namespace os = logtrace::os;

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// "YYYY/MM/DD" at `text` as "YYYY-MM-DD"; empty when it is not a date.
std::string DateOf(const std::string& text, size_t at) {
    if (text.size() < at + 10 || text[at + 4] != '/' || text[at + 7] != '/') {
        return "";
    }
    std::string date = text.substr(at, 10);
    date[4] = '-';
    date[7] = '-';
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (!IsDigit(date[i])) {
            return "";
        }
    }
    return date;
}

// "HH:MM:SS:mmm" at the start of `line` as "HH:MM:SS.mmm"; empty when it is not one.
std::string TimeOf(const std::string& line) {
    if (line.size() < 12) {
        return "";
    }
    for (size_t i = 0; i < 12; ++i) {
        const bool colon = i == 2 || i == 5 || i == 8;
        if (colon ? line[i] != ':' : !IsDigit(line[i])) {
            return "";
        }
    }
    std::string time = line.substr(0, 12);
    time[8] = '.';
    return time;
}

bool DecodeInto(const std::string& encoded, std::string* message) {
    std::string bytes(encoded.size(), '\0');
    const int length =
        logtrace::Decode(encoded.data(), static_cast<unsigned int>(encoded.size()), &bytes[0]);
    if (length < 0) {
        return false;
    }
    bytes.resize(static_cast<size_t>(length));
    *message = bytes;
    return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool IsBlankLine(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

// What a line of a text log is.
enum class LineKind {
    kRecord,     // the first line of a record (added to the entries)
    kDay,        // a plain day banner or a title block's date (added to the entries)
    kTitle,      // the rest of a banner or title block
    kBlank,      // a banner's or title block's, or a message's
    kOther,      // a line that goes on with a message, or no log line
    kBadRecord,  // a record whose encoded message does not decode
};

LineKind ReadTextLine(const std::string& line, size_t at, std::string* dateInOut, LogFile* log,
                      bool* sawTitle, bool* sawBanner) {
    std::string& date = *dateInOut;
    const std::string time = TimeOf(line);
    // The encoded separator " │ " in either character set.
    size_t encodedAt = 0;
    for (os::Charset charset : {os::Charset::kGb, os::Charset::kUtf8}) {
        const logtrace::Text& bar = TextsOf(charset).encodedSeparator;
        if (line.size() >= 12 + bar.size && line.compare(12, bar.size, bar.data, bar.size) == 0) {
            encodedAt = 12 + bar.size;
        }
    }
    if (!time.empty() && encodedAt > 0) {
        Entry entry;
        entry.offset = static_cast<long long>(at);
        entry.date = date;
        entry.time = time;
        entry.encoded = true;
        if (!DecodeInto(line.substr(encodedAt), &entry.message)) {
            return LineKind::kBadRecord;
        }
        log->entries.push_back(entry);
        return LineKind::kRecord;
    }
    if (!time.empty() && line.size() >= 16) {
        const std::string mark = line.substr(12, 4);
        if (mark == " |  " || mark == "  | ") {
            if (mark == "  | ") {
                log->format = Format::kExtendedText;
            }
            Entry entry;
            entry.offset = static_cast<long long>(at);
            entry.date = date;
            entry.time = time;
            entry.message = line.substr(16);
            log->entries.push_back(entry);
            return LineKind::kRecord;
        }
    }
    // The plain banner's weekday line, "\t\t\t星期X YYYY/MM/DD", in either set.
    for (os::Charset charset : {os::Charset::kGb, os::Charset::kUtf8}) {
        const logtrace::FixedTexts& texts = TextsOf(charset);
        const size_t week = 3 + strlen(texts.week);
        if (!StartsWith(line, "\t\t\t") || line.compare(3, week - 3, texts.week) != 0) {
            continue;
        }
        Entry day;
        day.day = true;
        size_t dateAt = week;
        for (int d = 0; d < 7; ++d) {
            const size_t length = strlen(texts.weekdayCharacters[d]);
            if (line.size() >= week + length &&
                line.compare(week, length, texts.weekdayCharacters[d]) == 0) {
                day.weekday = kWeekdayNames[d];
                dateAt = week + length + 1;
            }
        }
        day.date = date = DateOf(line, dateAt);
        *sawBanner = true;
        log->entries.push_back(day);
        return LineKind::kDay;
    }
    if (line.size() >= 17 && StartsWith(line, "\t\t\t") && line[6] == ' ' &&
        !DateOf(line, 7).empty()) {
        Entry day;
        day.day = true;
        day.weekday = line.substr(3, 3);
        day.date = date = DateOf(line, 7);
        log->entries.push_back(day);
        return LineKind::kDay;
    }
    if (line.find("Quorvantis Log Trace") != std::string::npos) {
        *sawTitle = true;
        return LineKind::kTitle;
    }
    if (IsBlankLine(line)) {
        return LineKind::kBlank;
    }
    if (StartsWith(line, "\xA8\x54") || StartsWith(line, "\xE2\x95\x90") ||
        StartsWith(line, "\t\t\tCopyright")) {
        return LineKind::kTitle;
    }
    return LineKind::kOther;
}

// The lines of `bytes`. Read as a whole file (`follow` null), a line that is no log line
// is an error. Followed, only whole lines are read, a line that is no log line is passed
// over (`*error` tells of the first), and the last record is left for a later read until
// its message is known to be over (see ParseLogFrom). `*date` is the date of the day the
// lines start in, and afterwards the one they end in; `*consumed` how many bytes were read.
bool ParseText(const std::string& bytes, LogFile* log, std::string* error, std::string* date,
               ReadState* follow, bool atRest, size_t* consumed) {
    bool sawTitle = false;
    bool sawBanner = false;
    size_t lineNumber = 0;
    // Where the last record's first line begins, while a line that goes on with its
    // message may still follow.
    size_t openRecord = std::string::npos;
    *consumed = 0;
    for (size_t start = 0; start < bytes.size(); *consumed = start) {
        const size_t lineStart = start;
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            if (follow != nullptr) {
                break;
            }
            end = bytes.size();
        }
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // No message holds a NUL: such a line is nothing a logger wrote.
        const bool binary = line.find('\0') != std::string::npos;
        const LineKind kind = binary
                                  ? LineKind::kOther
                                  : ReadTextLine(line, lineStart, date, log, &sawTitle, &sawBanner);
        if (kind == LineKind::kRecord) {
            openRecord = lineStart;
            continue;
        }
        if (kind == LineKind::kDay || kind == LineKind::kTitle) {
            openRecord = std::string::npos;
            continue;
        }
        if (kind == LineKind::kBlank) {
            continue;
        }
        if (kind == LineKind::kOther && !binary) {
            // A message that held a line end goes on here.
            if (!log->entries.empty() && !log->entries.back().day) {
                log->entries.back().message += "\n" + line;
                continue;
            }
            // It goes on with a record that an earlier read printed: printed with that
            // record's time as a record of its own.
            if (log->entries.empty() && follow != nullptr && follow->inRecord) {
                Entry more = follow->record;
                more.message = line;
                more.offset = static_cast<long long>(lineStart);
                log->entries.push_back(more);
                openRecord = lineStart;
                continue;
            }
        }
        const std::string what = "line " + std::to_string(lineNumber) +
                                 (kind == LineKind::kBadRecord ? " holds no valid encoding"
                                  : binary                     ? " holds NUL bytes"
                                                               : " is no log line");
        if (follow == nullptr) {
            *error = what;
            return false;
        }
        if (error->empty()) {
            *error = what;
        }
        openRecord = std::string::npos;
    }
    if (follow == nullptr) {
        *consumed = bytes.size();
        if (sawTitle && !sawBanner) {
            log->format = Format::kExtendedText;
        }
        return true;
    }
    if (openRecord != std::string::npos && !(atRest && *consumed == bytes.size())) {
        log->entries.pop_back();  // read again, with the lines that go on with it
        *consumed = openRecord;
        follow->inRecord = false;
    } else {
        follow->inRecord = openRecord != std::string::npos;
        if (follow->inRecord) {
            follow->record = log->entries.back();
            follow->record.message.clear();
        }
    }
    return true;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t semicolon = text.find(';', i);
        const std::string entity =
            semicolon == std::string::npos ? "" : text.substr(i, semicolon - i + 1);
        const char* replacement = entity == "&amp;"    ? "&"
                                  : entity == "&lt;"   ? "<"
                                  : entity == "&gt;"   ? ">"
                                  : entity == "&quot;" ? "\""
                                  : entity == "&apos;" ? "'"
                                                       : nullptr;
        if (replacement == nullptr) {
            out += text[i];
            continue;
        }
        out += replacement;
        i = semicolon;
    }
    return out;
}

// The text of <name>...</name> inside [from, to); false when it is not there.
bool Element(const std::string& bytes, size_t from, size_t to, const char* name,
             std::string* text) {
    // Searched within the range only, so that reading a document stays linear.
    const std::string_view range = std::string_view(bytes).substr(from, to - from);
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    const size_t start = range.find(open);
    if (start == std::string_view::npos) {
        return false;
    }
    const size_t end = range.find(close, start);
    if (end == std::string_view::npos) {
        return false;
    }
    *text = std::string(range.substr(start + open.size(), end - start - open.size()));
    return true;
}

bool Number(const std::string& text, long long* value) {
    char* end = nullptr;
    *value = strtoll(text.c_str(), &end, 10);
    return !text.empty() && end != nullptr && *end == '\0';
}

// The declaration names the document's set: UTF-8, or the GB ones.
bool DeclaresUtf8(const std::string& bytes) {
    const size_t declarationEnd = bytes.find("?>");
    return declarationEnd != std::string::npos &&
           bytes.substr(0, declarationEnd).find("encoding=\"UTF-8\"") != std::string::npos;
}

// Where a document goes on after `*at` (the end of its head, a record or a title), in the
// order the logger writes it: a record, or closers and a new day's title. False at the
// document tail, at an element cut short, or at bytes a read caught being overwritten (a
// follower's read may see the old tail where a record has just begun): nothing behind
// them is read yet.
bool NextInOrder(const std::string& bytes, size_t* at) {
    size_t p = *at;
    // Line ends, and the spaces over records whose writes failed (blanked by the logger).
    const auto skipBlanks = [&bytes](size_t from) {
        const size_t next = bytes.find_first_not_of(" \r\n", from);
        return next == std::string::npos ? bytes.size() : next;
    };
    p = skipBlanks(p);
    const auto startsWith = [&bytes](size_t from, const char* text) {
        return bytes.compare(from, strlen(text), text) == 0;
    };
    if (startsWith(p, "</log>")) {
        p = skipBlanks(p + 6);
        if (!startsWith(p, "</day>")) {
            return false;
        }
        p = skipBlanks(p + 6);
    }
    if (startsWith(p, "<ln>")) {
        *at = p;
        return true;
    }
    // A title only once it is whole, up to the <log> its records go in.
    if (startsWith(p, "<day>") && bytes.find(logtrace::kTitleEnd, p) != std::string::npos) {
        *at = p;
        return true;
    }
    return false;
}

// True when what follows a record's end at `at` shows that the write of the record was
// whole: the next record, closers and a new day, or the whole document tail. A write that
// failed part-way leaves its record followed by part of the tail, and the logger's next
// write goes over it.
bool FollowedInOrder(const std::string& bytes, size_t at) {
    static const std::string kTail = std::string(logtrace::kLineEnd) + logtrace::kLogClose +
                                     logtrace::kDayClose + logtrace::kDocClose;
    size_t next = at;
    return NextInOrder(bytes, &next) || bytes.compare(at, kTail.size(), kTail) == 0;
}

// How far behind a document's end bytes are past any write in progress.
constexpr size_t kSettledDistance = 64 * 1024;

// True when the record at `at` begins as the logger writes every record: "<ln>", its time
// and "<lv>", which cover more than the document tail that a record is written over.
bool WholeRecordStart(const std::string& bytes, size_t at) {
    static const char kOpen[] = "<ln>\r\n<tm>";
    static const char kAfterTime[] = "</tm>\r\n<lv>";
    const size_t timeAt = at + sizeof kOpen - 1;
    return bytes.compare(at, sizeof kOpen - 1, kOpen) == 0 && bytes.size() >= timeAt + 12 &&
           !TimeOf(bytes.substr(timeAt, 12)).empty() &&
           bytes.compare(timeAt + 12, sizeof kAfterTime - 1, kAfterTime) == 0;
}
static_assert(sizeof "<ln>\r\n<tm>00:00:00:000</tm>\r\n<lv>" - 1 >
                  sizeof "</log>\r\n</day>\r\n</doc>\r\n" - 1,
              "a record's checked start covers the tail it is written over");

// The whole records and day titles of a document's bytes (or of a part of them that
// starts between two elements); `*consumed` is where the first element cut short, or the
// document tail, begins: what a later read starts with. `inOrder`: only what follows on in
// the order the logger writes (a follower's reads).
bool ParseXmlElements(const std::string& bytes, bool utf8, std::string* dateInOut, LogFile* log,
                      std::string* error, size_t* consumed, bool inOrder) {
    std::string& date = *dateInOut;
    size_t nextDate = bytes.find("<date>");  // looked up again once passed
    size_t at = 0;
    for (;; *consumed = at) {
        if (inOrder && !NextInOrder(bytes, &at)) {
            break;
        }
        if (nextDate != std::string::npos && nextDate < at) {
            nextDate = bytes.find("<date>", at);
        }
        const size_t nextRecord = bytes.find("<ln>", at);
        if (nextDate == std::string::npos && nextRecord == std::string::npos) {
            break;
        }
        if (nextDate < nextRecord) {
            std::string text;
            const size_t dateEnd = bytes.find("</date>", nextDate);
            if (dateEnd == std::string::npos ||
                !Element(bytes, nextDate, dateEnd + 7, "date", &text) || text.size() < 14) {
                break;  // cut short
            }
            Entry day;
            day.day = true;
            day.weekday = text.substr(0, 3);
            day.date = date = DateOf(text, 4);
            log->entries.push_back(day);
            at = dateEnd + 7;
            if (inOrder) {
                at = bytes.find(logtrace::kTitleEnd, at) + strlen(logtrace::kTitleEnd);
            }
            continue;
        }
        const size_t end = bytes.find("</ln>", nextRecord);
        if (end == std::string::npos) {
            break;  // a record cut short: the document ends here
        }
        // A read may catch a record over the old tail: its first bytes then show the
        // tail's. Read again later, unless so much follows that no write can be at it.
        if (inOrder && !WholeRecordStart(bytes, nextRecord) &&
            bytes.size() - end < kSettledDistance) {
            break;
        }
        if (inOrder && !FollowedInOrder(bytes, end + 5)) {
            break;  // its write may have failed: read again once the next write is in
        }
        Entry entry;
        entry.offset = static_cast<long long>(nextRecord);
        entry.date = date;
        entry.charset = utf8 ? Entry::Charset::kUtf8 : Entry::Charset::kGb;
        std::string text;
        if (Element(bytes, nextRecord, end, "tm", &text)) {
            entry.time = TimeOf(text);
        }
        long long value = 0;
        if (Element(bytes, nextRecord, end, "lv", &text) && Number(text, &value)) {
            entry.hasLevel = true;
            entry.level = value;
        }
        if (Element(bytes, nextRecord, end, "ct", &text) && Number(text, &value)) {
            entry.hasColor = true;
            entry.color = value;
        }
        if (Element(bytes, nextRecord, end, "ud", &text) && Number(text, &value)) {
            entry.hasUserData = true;
            entry.userData = value;
        }
        entry.encoded = Element(bytes, nextRecord, end, "ec", &text) && text == "1";
        bool valid = true;
        if (Element(bytes, nextRecord, end, "dt", &text)) {
            entry.message = Unescape(text);
            valid = !entry.encoded || DecodeInto(entry.message, &entry.message);
        }
        if (!valid && error->empty()) {
            *error = "a record holds no valid encoding";
        }
        if (!valid && !inOrder) {
            return false;
        }
        if (valid && !entry.time.empty()) {
            log->entries.push_back(entry);
        }
        at = end + 5;
    }
    *consumed = at;
    return true;
}

bool ParseXml(const std::string& bytes, LogFile* log, std::string* error) {
    log->format = Format::kXml;
    if (bytes.find(logtrace::kHeadEnd) == std::string::npos) {
        *error = "an XML document without its <doc> element";
        return false;
    }
    std::string date;
    size_t consumed = 0;
    return ParseXmlElements(bytes, DeclaresUtf8(bytes), &date, log, error, &consumed, false);
}

// A text log may quote a declaration: it starts as a text log does (a title block, a day
// banner or a time), which no XML document of the loggers does.
bool LooksLikeXml(const std::string& bytes) {
    const std::string head = bytes.substr(0, logtrace::kDetectionWindow);
    const bool textStart = !bytes.empty() && (bytes[0] == '\r' || bytes[0] == '\t' ||
                                              (bytes[0] >= '0' && bytes[0] <= '9'));
    return !textStart && head.find(logtrace::kDeclarationStart) != std::string::npos &&
           strlen(head.c_str()) == head.size();
}

}  // namespace

std::string Origin(const Entry& entry) {
    return entry.date + "T" + entry.time;
}

bool ParseLog(const std::string& bytes, LogFile* log, std::string* error) {
    log->entries.clear();
    if (LooksLikeXml(bytes)) {
        return ParseXml(bytes, log, error);
    }
    if (bytes.find('\0') != std::string::npos) {
        *error = "binary content";
        return false;
    }
    log->format = Format::kPlain;
    std::string date;
    size_t consumed = 0;
    return ParseText(bytes, log, error, &date, nullptr, false, &consumed);
}

bool ParseLogFrom(const std::string& bytes, bool atRest, ReadState* state,
                  std::vector<Entry>* entries, size_t* next, std::string* error) {
    *next = 0;
    LogFile log;
    size_t start = 0;  // where the records begin: behind a document's head
    if (!state->known) {
        // The file's beginning: its form shows once its first line or its head is whole.
        // A file that begins with NUL bytes is a document cut short while its logger went
        // on writing at its old place: it is decided once the logger has started it
        // again.
        const size_t lineEnd = bytes.find('\n');
        if (bytes[0] == '\0') {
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
        } else if (lineEnd == std::string::npos) {
            return true;
        } else {
            state->format = Format::kPlain;
        }
        state->known = true;
    }
    if (state->format == Format::kXml) {
        ParseXmlElements(start == 0 ? bytes : bytes.substr(start), state->utf8, &state->date, &log,
                         error, next, true);
        *next += start;
        for (Entry& entry : log.entries) {
            entry.offset += entry.day ? 0 : static_cast<long long>(start);
        }
    } else {
        ParseText(bytes, &log, error, &state->date, state, atRest, next);
    }
    for (Entry& entry : log.entries) {
        entries->push_back(std::move(entry));
    }
    return true;
}

}  // namespace logtrace_cat

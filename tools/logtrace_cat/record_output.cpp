// The text and JSON forms of a record, written straight into the output buffer: a message
// that is already UTF-8 (or ASCII, which reads the same in every set) is not copied.
#include "record_output.h"

#include <ctype.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <charconv>
#include <string_view>

#include "common/charset.h"

namespace logtrace_cat {

namespace {

constexpr size_t kFlushAt = 256 * 1024;

std::string& Buffer() {
    static std::string buffer;
    return buffer;
}

void WriteOut() {
    std::string& buffer = Buffer();
    if (!buffer.empty()) {
        fwrite(buffer.data(), 1, buffer.size(), stdout);
        buffer.clear();
    }
}

// True when every byte is ASCII, eight at a time.
bool IsAscii(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    for (; end - at >= 8; at += 8) {
        unsigned long long word;
        memcpy(&word, at, 8);
        if ((word & 0x8080808080808080ull) != 0) {
            return false;
        }
    }
    for (; at < end; ++at) {
        if ((static_cast<unsigned char>(*at) & 0x80) != 0) {
            return false;
        }
    }
    return true;
}

// GB18030 (of which code page 936 is a part) to UTF-8; a byte that is no character
// becomes U+FFFD.
void GbToUtf8(std::string_view text, std::string* out) {
    static iconv_t converter = iconv_open("UTF-8", "GB18030");
    out->clear();
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        out->assign(text.data(), text.size());
        return;
    }
    char buffer[16384];
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        char* to = buffer;
        size_t room = sizeof buffer;
        const size_t done = iconv(converter, &in, &left, &to, &room);
        out->append(buffer, static_cast<size_t>(to - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            out->append("\xEF\xBF\xBD");
            ++in;
            --left;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

// UTF-8 as it stands, with U+FFFD for each byte that starts no valid character; false
// (with `*out` cleaned) when there was one, true (and `*out` untouched) when there was
// none.
bool CleanUtf8(std::string_view text, std::string* out) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t at = 0;
    const auto next = [&](size_t from) {
        return logtrace::ValidCharacter(bytes + from, text.size() - from,
                                        logtrace::os::Charset::kUtf8);
    };
    for (size_t length; at < text.size() && (length = next(at)) != 0;) {
        at += length;
    }
    if (at == text.size()) {
        return true;
    }
    out->assign(text.data(), at);
    while (at < text.size()) {
        const size_t length = next(at);
        if (length == 0) {
            out->append("\xEF\xBF\xBD");
            ++at;
        } else {
            out->append(text.data() + at, length);
            at += length;
        }
    }
    return false;
}

// A message's bytes as UTF-8, read as the file holds them: the message itself, or its
// conversion in `*scratch`.
std::string_view Utf8Of(const Entry& entry, std::string* scratch) {
    const std::string_view message = entry.message;
    if (IsAscii(message)) {
        return message;
    }
    if (entry.charset == Entry::Charset::kGb) {
        GbToUtf8(message, scratch);
        return *scratch;
    }
    if (CleanUtf8(message, scratch)) {
        return message;
    }
    if (entry.charset == Entry::Charset::kUtf8) {
        return *scratch;
    }
    GbToUtf8(message, scratch);
    return *scratch;
}

// Length of the valid UTF-8 sequence at `text[at]`, or 0 when it is none.
size_t Utf8Sequence(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// The bytes that go into a JSON string as they are: printable ASCII but '"' and '\\'.
struct PlainTable {
    bool plain[256];
    PlainTable() {
        for (int ch = 0; ch < 256; ++ch) {
            plain[ch] = ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\';
        }
    }
};
const PlainTable kPlain;

// `text` inside a JSON string (without the quotes); bytes that are no UTF-8 (a file name
// in another code page) become U+FFFD.
void AppendJsonText(std::string_view text, std::string* out) {
    for (size_t at = 0; at < text.size();) {
        // A run that needs no escape goes in at once.
        size_t plain = at;
        while (plain < text.size() && kPlain.plain[static_cast<unsigned char>(text[plain])]) {
            ++plain;
        }
        if (plain > at) {
            out->append(text.data() + at, plain - at);
            at = plain;
            if (out == &Buffer() && out->size() > kFlushAt) {
                WriteOut();  // a long message goes out in parts
            }
            continue;
        }
        const size_t length = Utf8Sequence(text, at);
        if (length == 0) {
            out->append("\\ufffd");
            ++at;
            continue;
        }
        if (length > 1) {
            out->append(text.data() + at, length);
            at += length;
            continue;
        }
        const unsigned char ch = static_cast<unsigned char>(text[at++]);
        switch (ch) {
            case '"':
                out->append("\\\"");
                break;
            case '\\':
                out->append("\\\\");
                break;
            case '\n':
                out->append("\\n");
                break;
            case '\r':
                out->append("\\r");
                break;
            case '\t':
                out->append("\\t");
                break;
            default:
                if (ch < 0x20) {
                    char escaped[8];
                    snprintf(escaped, sizeof escaped, "\\u%04x", ch);
                    out->append(escaped);
                } else {
                    out->push_back(static_cast<char>(ch));
                }
        }
    }
}

void AppendJsonString(std::string_view text, std::string* out) {
    out->push_back('"');
    AppendJsonText(text, out);
    out->push_back('"');
}

void AppendNumber(long long value, std::string* out) {
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    out->append(digits, static_cast<size_t>(written.ptr - digits));
}

// The UTC offset that the local time zone has at a record's date and time, "+08:00";
// false when the record has no date. It is worked out once a minute of the records
// (mktime looks at the zone's file each time, and zones change their offsets at whole
// minutes).
bool ZoneOf(const std::string& date, const std::string& time, std::string_view* zone) {
    static std::string minuteDate;  // the date and "HH:MM" of the offset below
    static std::string minuteTime;
    static char offset[16];
    static size_t offsetSize = 0;
    if (date.size() != 10 || time.size() != 12) {
        return false;
    }
    if (date != minuteDate || time.compare(0, 5, minuteTime) != 0) {
        struct tm local = {};
        if (sscanf(date.c_str(), "%4d-%2d-%2d", &local.tm_year, &local.tm_mon, &local.tm_mday) !=
                3 ||
            sscanf(time.c_str(), "%2d:%2d", &local.tm_hour, &local.tm_min) != 2) {
            return false;
        }
        local.tm_year -= 1900;
        local.tm_mon -= 1;
        local.tm_isdst = -1;
        if (mktime(&local) == static_cast<time_t>(-1)) {
            return false;
        }
        const long seconds = local.tm_gmtoff;
        const long minutes = (seconds < 0 ? -seconds : seconds) / 60;
        const int n = snprintf(offset, sizeof offset, "%c%02ld:%02ld", seconds < 0 ? '-' : '+',
                               minutes / 60, minutes % 60);
        offsetSize = n > 0 ? static_cast<size_t>(n) : 0;
        minuteDate = date;
        minuteTime.assign(time, 0, 5);
    }
    *zone = std::string_view(offset, offsetSize);
    return true;
}

// The record's key: its file's name (without the directory, however the file was named on
// the command line, and without the ".gz" of a period compressed later), the date and time
// of the file's first record (an emptied single file starts again with another one), and
// where the record begins in the file's content.
void AppendId(const Entry& entry, FileLabels* labels, std::string* out) {
    if (!labels->idKnown || labels->idOrigin != entry.origin) {
        labels->idOrigin = entry.origin;
        labels->idStart = "\"";
        AppendJsonText(labels->idName + "/" + entry.origin + "/", &labels->idStart);
        labels->idKnown = true;
    }
    out->append(labels->idStart);
    AppendNumber(entry.offset, out);
    out->push_back('"');
}

void AppendJson(const Entry& e, FileLabels* labels, std::string* scratch, std::string* out) {
    const std::string& date = DateOf(e, *labels);
    out->append("{\"file\":");
    out->append(labels->json);
    out->append(",\"date\":");
    if (date.empty()) {
        out->append("null");
    } else {
        AppendJsonString(date, out);
    }
    out->append(",\"time\":");
    AppendJsonString(e.time, out);
    out->append(",\"level\":");
    if (e.hasLevel) {
        AppendNumber(e.level, out);
    } else {
        out->append("null");
    }
    out->append(",\"color\":");
    if (e.hasColor) {
        AppendNumber(e.color, out);
    } else {
        out->append("null");
    }
    out->append(",\"user_data\":");
    if (e.hasUserData) {
        AppendNumber(e.userData, out);
    } else {
        out->append("null");
    }
    out->append(e.encoded ? ",\"encoded\":true,\"message\":\""
                          : ",\"encoded\":false,\"message\":\"");
    AppendJsonText(Utf8Of(e, scratch), out);
    if (e.cut) {
        AppendJsonText(kCutMark, out);
    }
    out->append("\",\"id\":");
    AppendId(e, labels, out);
    out->append(",\"timestamp\":");
    std::string_view zone;
    if (ZoneOf(date, e.time, &zone)) {
        out->push_back('"');
        out->append(date);
        out->push_back('T');
        out->append(e.time);
        out->append(zone.data(), zone.size());
        out->push_back('"');
    } else {
        out->append("null");
    }
    out->append("}\n");
}

// A line of text ends at a NUL byte, as the C string it is printed from did.
void AppendText(const Entry& e, const FileLabels& labels, bool nameFiles, std::string* scratch,
                std::string* out) {
    const size_t start = out->size();
    if (nameFiles) {
        out->append(labels.name);
        out->append(": ");
    }
    if (e.day) {
        const std::string& date = DateOf(e, labels);
        out->append("== ");
        out->append(date.empty() ? "(no date)" : date);
        if (!e.weekday.empty()) {
            out->push_back(' ');
            out->append(e.weekday);
        }
        out->append(" ==");
    } else {
        out->append(e.time);
        if (e.hasLevel) {
            out->append(" lv=");
            AppendNumber(e.level, out);
        }
        if (e.hasColor) {
            out->append(" ct=");
            AppendNumber(e.color, out);
        }
        if (e.hasUserData) {
            out->append(" ud=");
            AppendNumber(e.userData, out);
        }
        out->append("  ");
    }
    const void* nul = memchr(out->data() + start, '\0', out->size() - start);
    if (nul != nullptr) {
        out->resize(static_cast<size_t>(static_cast<const char*>(nul) - out->data()));
    } else if (!e.day) {
        const std::string_view text = Utf8Of(e, scratch);
        nul = memchr(text.data(), '\0', text.size());
        out->append(text.data(), nul == nullptr ? text.size()
                                                : static_cast<size_t>(
                                                      static_cast<const char*>(nul) - text.data()));
        if (e.cut && nul == nullptr) {
            out->append(kCutMark);
        }
    }
    out->push_back('\n');
}

}  // namespace

FileLabels LabelsOf(const std::string& name) {
    FileLabels labels;
    labels.name = name;
    AppendJsonString(name, &labels.json);
    const size_t slash = name.rfind('/');
    labels.idName = slash == std::string::npos ? name : name.substr(slash + 1);
    if (labels.idName.size() > 3 &&
        labels.idName.compare(labels.idName.size() - 3, 3, ".gz") == 0) {
        labels.idName.resize(labels.idName.size() - 3);
    }
    labels.nameDate = DateOfName(name);
    return labels;
}

std::string DateOfName(const std::string& file) {
    const bool compressed = file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0;
    const std::string name = compressed ? file.substr(0, file.size() - 3) : file;
    const size_t dot = name.rfind('.');
    size_t digits = dot;
    while (digits != std::string::npos && digits > 0 &&
           isdigit(static_cast<unsigned char>(name[digits - 1]))) {
        --digits;
    }
    if (dot == std::string::npos || (dot - digits != 8 && dot - digits != 10)) {
        return "";
    }
    const std::string stamp = name.substr(digits, 8);
    const int month = std::stoi(stamp.substr(4, 2));
    const int day = std::stoi(stamp.substr(6, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return "";
    }
    return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2);
}

void PrintEntry(const Entry& entry, FileLabels* labels, bool json, bool nameFiles) {
    static std::string scratch;
    std::string& out = Buffer();
    if (json) {
        if (entry.day) {
            return;
        }
        AppendJson(entry, labels, &scratch, &out);
    } else {
        AppendText(entry, *labels, nameFiles, &scratch, &out);
    }
    if (out.size() > kFlushAt) {
        WriteOut();
    }
}

bool FlushOutput() {
    WriteOut();
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        fprintf(stderr, "logtrace-cat: standard output: %s\n", strerror(errno));
        return false;
    }
    return true;
}

}  // namespace logtrace_cat

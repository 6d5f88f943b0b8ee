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
#include "common/compiler.h"
#include "file_source.h"
#include "logtrace_marks.h"

namespace logtrace_cat {

namespace {

// The output buffer: a fixed block that goes out whenever it is full, so that a long
// message passes through it in parts and nothing grows with what is printed.
class Output {
  public:
    static constexpr size_t kSize = 1 << 20;

    void Append(const char* bytes, size_t size) {
        if (size > kSize - m_Used) {
            WriteOut();
            if (size > kSize) {
                fwrite(bytes, 1, size, stdout);
                return;
            }
        }
        char* const to = m_Bytes + m_Used;
        m_Used += size;
        // Most pieces are short: two copies of a fixed size that overlap, not a call.
        if (size >= 8 && size <= 16) {
            memcpy(to, bytes, 8);
            memcpy(to + size - 8, bytes + size - 8, 8);
        } else if (size >= 4 && size < 8) {
            memcpy(to, bytes, 4);
            memcpy(to + size - 4, bytes + size - 4, 4);
        } else {
            memcpy(to, bytes, size);
        }
    }
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    void Put(char ch) {
        if (m_Used == kSize) {
            WriteOut();
        }
        m_Bytes[m_Used++] = ch;
    }
    // Room for `size` bytes that stay together in the block (a line's start, which is cut
    // at a NUL byte).
    void Reserve(size_t size) {
        if (size > kSize - m_Used) {
            WriteOut();
        }
    }
    // Room for `size` bytes written in place; Commit tells how many were.
    char* Claim(size_t size) {
        Reserve(size);
        return m_Bytes + m_Used;
    }
    void Commit(size_t size) { m_Used += size; }
    size_t Used() const { return m_Used; }
    const char* Data() const { return m_Bytes; }
    void CutAt(size_t used) { m_Used = used; }

    void WriteOut() {
        if (m_Used > 0) {
            fwrite(m_Bytes, 1, m_Used, stdout);
            m_Used = 0;
        }
    }

  private:
    char m_Bytes[kSize];
    size_t m_Used = 0;
};

Output& Out() {
    static Output* output = new Output;  // lives to the end, for the last flush
    return *output;
}

// Text appended to a string, as to the output (the parts of a file's labels).
struct StringSink {
    std::string* text;
    void Append(const char* bytes, size_t size) { text->append(bytes, size); }
    void Append(std::string_view more) { text->append(more.data(), more.size()); }
    void Put(char ch) { text->push_back(ch); }
};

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
std::string_view Utf8Of(std::string_view message, Entry::Charset charset, std::string* scratch) {
    if (IsAscii(message)) {
        return message;
    }
    if (charset == Entry::Charset::kGb) {
        GbToUtf8(message, scratch);
        return *scratch;
    }
    if (CleanUtf8(message, scratch)) {
        return message;
    }
    if (charset == Entry::Charset::kUtf8) {
        return *scratch;
    }
    GbToUtf8(message, scratch);
    return *scratch;
}

std::string_view Utf8Of(const Entry& entry, std::string* scratch) {
    return Utf8Of(entry.message, entry.charset, scratch);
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

// Where the first byte at or after `at` lies that does not go into a JSON string as it is
// (printable ASCII but '"' and '\\' do), sixteen bytes at a time.
size_t PlainEnd(std::string_view text, size_t at) {
    const char* const bytes = text.data();
#if LOGTRACE_HAVE_SSE2
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; text.size() - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        // Signed: bytes from 0x80 on are below the space too.
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmplt_epi8(block, space), _mm_cmpeq_epi8(block, del)),
            _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) {
            return at + LogtraceLowestBit(mask);
        }
    }
#endif
    for (; at < text.size(); ++at) {
        const unsigned char ch = static_cast<unsigned char>(bytes[at]);
        if (ch < 0x20 || ch >= 0x7F || ch == '"' || ch == '\\') {
            break;
        }
    }
    return at;
}

// `text` inside a JSON string (without the quotes); bytes that are no UTF-8 (a file name
// in another code page) become U+FFFD.
template <typename Sink>
void AppendJsonText(std::string_view text, Sink* out) {
    for (size_t at = 0; at < text.size();) {
        // A run that needs no escape goes in at once.
        const size_t plain = PlainEnd(text, at);
        if (plain > at) {
            out->Append(text.data() + at, plain - at);
            at = plain;
            continue;
        }
        const size_t length = Utf8Sequence(text, at);
        if (length == 0) {
            out->Append("\\ufffd", 6);
            ++at;
            continue;
        }
        if (length > 1) {
            out->Append(text.data() + at, length);
            at += length;
            continue;
        }
        const unsigned char ch = static_cast<unsigned char>(text[at++]);
        switch (ch) {
            case '"':
                out->Append("\\\"", 2);
                break;
            case '\\':
                out->Append("\\\\", 2);
                break;
            case '\n':
                out->Append("\\n", 2);
                break;
            case '\r':
                out->Append("\\r", 2);
                break;
            case '\t':
                out->Append("\\t", 2);
                break;
            default:
                if (ch < 0x20) {
                    char escaped[8];
                    const int n = snprintf(escaped, sizeof escaped, "\\u%04x", ch);
                    out->Append(escaped, static_cast<size_t>(n));
                } else {
                    out->Put(static_cast<char>(ch));
                }
        }
    }
}

template <typename Sink>
void AppendJsonString(std::string_view text, Sink* out) {
    out->Put('"');
    AppendJsonText(text, out);
    out->Put('"');
}

void AppendNumber(long long value, Output* out) {
    char* const to = out->Claim(24);
    out->Commit(static_cast<size_t>(std::to_chars(to, to + 24, value).ptr - to));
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
void AppendId(const Entry& entry, FileLabels* labels, Output* out) {
    if (labels->idStart.empty() || labels->idOrigin != entry.origin) {
        labels->idOrigin = entry.origin;
        labels->idStart = "\"";
        StringSink start{&labels->idStart};
        AppendJsonText(labels->idName + "/" + entry.origin + "/", &start);
    }
    out->Append(labels->idStart);
    AppendNumber(entry.offset, out);
    out->Put('"');
}

void AppendJson(const Entry& e, FileLabels* labels, std::string* scratch, Output* out) {
    const std::string& date = DateOf(e, *labels);
    out->Append("{\"file\":", 8);
    out->Append(labels->json);
    if (date.empty()) {
        out->Append(",\"date\":null", 12);
    } else {
        out->Append(",\"date\":\"", 9);
        out->Append(date);
        out->Put('"');
    }
    // A date and a time are digits and separators, which need no escape.
    out->Append(",\"time\":\"", 9);
    out->Append(e.time);
    out->Put('"');
    out->Append(",\"level\":", 9);
    if (e.hasLevel) {
        AppendNumber(e.level, out);
        // The level's name, as the loggers' header names it (a file's number below 0
        // counts as the lowest).
        out->Append(",\"level_name\":\"", 15);
        out->Append(logtrace_level_name(e.level < 0 ? 0UL : static_cast<unsigned long>(e.level)));
        out->Put('"');
    } else {
        out->Append("null,\"level_name\":null", 22);
    }
    out->Append(",\"color\":", 9);
    if (e.hasColor) {
        AppendNumber(e.color, out);
    } else {
        out->Append("null", 4);
    }
    out->Append(",\"user_data\":", 13);
    if (e.hasUserData) {
        AppendNumber(e.userData, out);
    } else {
        out->Append("null", 4);
    }
    if (e.encoded) {
        out->Append(",\"encoded\":true,\"message\":\"", 27);
    } else {
        out->Append(",\"encoded\":false,\"message\":\"", 28);
    }
    AppendJsonText(Utf8Of(e, scratch), out);
    if (e.cut) {
        AppendJsonText(kCutMark, out);
    }
    out->Put('"');
    if (e.hasContext) {
        // Its keys and values as strings, in the order they were pushed.
        out->Append(",\"context\":{", 12);
        for (size_t i = 0; i < e.context.size(); ++i) {
            if (i > 0) {
                out->Put(',');
            }
            AppendJsonString(Utf8Of(e.context[i].first, e.charset, scratch), out);
            out->Put(':');
            AppendJsonString(Utf8Of(e.context[i].second, e.charset, scratch), out);
        }
        out->Put('}');
    }
    out->Append(",\"id\":", 6);
    AppendId(e, labels, out);
    out->Append(",\"timestamp\":", 13);
    std::string_view zone;
    if (ZoneOf(date, e.time, &zone)) {
        out->Put('"');
        out->Append(date);
        out->Put('T');
        out->Append(e.time);
        out->Append(zone);
        out->Append("\"}\n", 3);
    } else {
        out->Append("null}\n", 6);
    }
}

// A line of text ends at a NUL byte, as the C string it is printed from did.
void AppendText(const Entry& e, const FileLabels& labels, bool nameFiles, std::string* scratch,
                Output* out) {
    // The line up to its message stays in the block, to be cut at a NUL there.
    out->Reserve(labels.name.size() + e.date.size() + e.weekday.size() + e.time.size() + 128);
    const size_t start = out->Used();
    if (nameFiles) {
        out->Append(labels.name);
        out->Append(": ", 2);
    }
    if (e.day) {
        const std::string& date = DateOf(e, labels);
        out->Append("== ", 3);
        out->Append(date.empty() ? std::string_view("(no date)") : std::string_view(date));
        if (!e.weekday.empty()) {
            out->Put(' ');
            out->Append(e.weekday);
        }
        out->Append(" ==", 3);
    } else {
        out->Append(e.time);
        if (e.hasLevel) {
            out->Append(" lv=", 4);
            AppendNumber(e.level, out);
        }
        if (e.hasColor) {
            out->Append(" ct=", 4);
            AppendNumber(e.color, out);
        }
        if (e.hasUserData) {
            out->Append(" ud=", 4);
            AppendNumber(e.userData, out);
        }
        out->Append("  ", 2);
    }
    const void* nul = memchr(out->Data() + start, '\0', out->Used() - start);
    if (nul != nullptr) {
        out->CutAt(static_cast<size_t>(static_cast<const char*>(nul) - out->Data()));
    } else if (!e.day) {
        if (e.hasContext) {
            out->Append(Utf8Of(ContextText(e.context), e.charset, scratch));
        }
        const std::string_view text = Utf8Of(e, scratch);
        nul = memchr(text.data(), '\0', text.size());
        out->Append(text.data(), nul == nullptr ? text.size()
                                                : static_cast<size_t>(
                                                      static_cast<const char*>(nul) - text.data()));
        if (e.cut && nul == nullptr) {
            out->Append(kCutMark, sizeof kCutMark - 1);
        }
    }
    out->Put('\n');
}

}  // namespace

FileLabels LabelsOf(const std::string& name) {
    FileLabels labels;
    labels.name = name;
    StringSink json{&labels.json};
    AppendJsonString(name, &json);
    const size_t slash = name.rfind('/');
    labels.idName = slash == std::string::npos ? name : name.substr(slash + 1);
    if (IsCompressedName(labels.idName)) {
        labels.idName.resize(labels.idName.size() - 3);
    }
    labels.nameDate = DateOfName(name);
    return labels;
}

std::string DateOfName(const std::string& file) {
    const std::string name = IsCompressedName(file) ? file.substr(0, file.size() - 3) : file;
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
    if (json) {
        if (!entry.day) {
            AppendJson(entry, labels, &scratch, &Out());
        }
    } else {
        AppendText(entry, *labels, nameFiles, &scratch, &Out());
    }
}

bool FlushOutput() {
    Out().WriteOut();
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        fprintf(stderr, "logtrace-cat: standard output: %s\n", strerror(errno));
        return false;
    }
    return true;
}

}  // namespace logtrace_cat

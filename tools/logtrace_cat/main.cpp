// logtrace-cat: prints the files the loggers write as UTF-8 text or JSON Lines.
#include <ctype.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/charset.h"
#include "follower.h"
#include "gzip_input.h"
#include "log_reader.h"

namespace {

using logtrace_cat::Entry;

const char kUsage[] =
    "usage: logtrace-cat [--json] [--level N | --bits MASK] FILE...\n"
    "       logtrace-cat --follow [--from-end] [--state FILE] [--output FILE] [--json] ...\n"
    "                    FILE|'PATTERN'...\n"
    "Prints logtrace files (plain, extended text or XML) as UTF-8, several files merged in\n"
    "time order; - reads standard input. Compressed files (gzip) are read as they are.\n"
    "  --json        one JSON object per record (JSON Lines)\n"
    "  --level N     only records of level N and above (records without a level count as 1)\n"
    "  --bits MASK   only records whose level shares a bit with MASK (0x.. or decimal)\n"
    "  --follow      keep printing records as they are added (not for standard input); a\n"
    "                quoted pattern of a logger's period names ('logs/events_*.xml') is\n"
    "                followed into each newer file as it appears\n"
    "  --from-end    with --follow: only records added from now on\n"
    "  --state FILE  with --follow: keep each file's position in FILE and resume from it,\n"
    "                so that a restarted follower prints every record once\n"
    "  --output FILE with --follow: append to FILE instead of standard output; reopened\n"
    "                when it is renamed or removed, and on SIGHUP\n"
    "  --version     print the version\n";

struct Options {
    bool json = false;
    bool byLevel = false;
    long long level = 0;
    bool byBits = false;
    unsigned long long bits = 0;
    bool follow = false;
    bool fromEnd = false;
    std::string stateFile;
    std::string output;
    std::vector<std::string> files;
};

// GB18030 (of which code page 936 is a part) to UTF-8; a byte that is no character
// becomes U+FFFD.
std::string GbToUtf8(const std::string& text) {
    static iconv_t converter = iconv_open("UTF-8", "GB18030");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    while (left > 0) {
        char* to = buffer;
        size_t room = sizeof buffer;
        const size_t done = iconv(converter, &in, &left, &to, &room);
        out.append(buffer, static_cast<size_t>(to - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            ++in;
            --left;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// UTF-8 as it stands, with U+FFFD for each byte that starts no valid character; `*valid`
// tells whether there was none.
std::string CleanUtf8(const std::string& text, bool* valid) {
    std::string out;
    *valid = true;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        const size_t length =
            logtrace::ValidCharacter(bytes + at, text.size() - at, logtrace::os::Charset::kUtf8);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            *valid = false;
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

// A message's bytes as UTF-8, read as the file holds them.
std::string ToUtf8(const Entry& entry) {
    if (entry.charset == Entry::Charset::kGb) {
        return GbToUtf8(entry.message);
    }
    bool valid = true;
    std::string utf8 = CleanUtf8(entry.message, &valid);
    return valid || entry.charset == Entry::Charset::kUtf8 ? utf8 : GbToUtf8(entry.message);
}

// Length of the valid UTF-8 sequence at `text[at]`, or 0 when it is none.
size_t Utf8Sequence(const std::string& text, size_t at) {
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

// A JSON string; bytes that are no UTF-8 (a file name in another code page) become U+FFFD.
std::string JsonString(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t at = 0; at < text.size();) {
        // A run of printable ASCII that needs no escape goes in at once.
        size_t plain = at;
        while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F &&
               text[plain] != '"' && text[plain] != '\\') {
            ++plain;
        }
        if (plain > at) {
            out.append(text, at, plain - at);
            at = plain;
            continue;
        }
        const size_t length = Utf8Sequence(text, at);
        if (length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        const unsigned char ch = static_cast<unsigned char>(text[at++]);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (ch < 0x20) {
                    char escaped[8];
                    snprintf(escaped, sizeof escaped, "\\u%04x", ch);
                    out += escaped;
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    return out + "\"";
}

// The record's key: its file's name (without the directory, however the file was named on
// the command line, and without the ".gz" of a period compressed later), the date and time
// of the file's first record (an emptied single file starts again with another one), and
// where the record begins in the file's content.
std::string RecordId(const Entry& e, const std::string& file) {
    const size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
        name.resize(name.size() - 3);
    }
    return name + "/" + e.origin + "/" + std::to_string(e.offset);
}

// ISO 8601 with the UTC offset that the local time zone has at that date and time:
// "2026-12-22T15:41:01.268+08:00"; empty when the record has no date. The offset is worked
// out once a minute of the records (mktime looks at the zone's file each time, and zones
// change their offsets at whole minutes).
std::string Timestamp(const Entry& e) {
    static std::string minute;  // "YYYY-MM-DDHH:MM" of the offset below
    static std::string zone;
    if (e.date.size() != 10 || e.time.size() != 12) {
        return "";
    }
    const std::string key = e.date + e.time.substr(0, 5);
    if (key != minute) {
        struct tm local = {};
        if (sscanf(e.date.c_str(), "%4d-%2d-%2d", &local.tm_year, &local.tm_mon, &local.tm_mday) !=
                3 ||
            sscanf(e.time.c_str(), "%2d:%2d", &local.tm_hour, &local.tm_min) != 2) {
            return "";
        }
        local.tm_year -= 1900;
        local.tm_mon -= 1;
        local.tm_isdst = -1;
        if (mktime(&local) == static_cast<time_t>(-1)) {
            return "";
        }
        const long offset = local.tm_gmtoff;
        const long minutes = (offset < 0 ? -offset : offset) / 60;
        char text[48];
        snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                 minutes % 60);
        minute = key;
        zone = text;
    }
    return e.date + "T" + e.time + zone;
}

bool Passes(const Options& options, const Entry& entry) {
    const long long level = entry.hasLevel ? entry.level : 1;
    if (options.byLevel && level < options.level) {
        return false;
    }
    return !options.byBits || (static_cast<unsigned long long>(level) & options.bits) != 0;
}

struct Item {
    const Entry* entry;
    std::string file;
    // Where it goes among several files: its date and time; a day entry takes those of
    // its file's next record, so that it stands right before that record.
    std::string key;
};

void Print(const Options& options, const Item& item, bool nameFiles) {
    const Entry& e = *item.entry;
    std::string line;
    if (options.json) {
        if (e.day) {
            return;
        }
        const std::string timestamp = Timestamp(e);
        line =
            "{\"file\":" + JsonString(item.file) +
            ",\"date\":" + (e.date.empty() ? std::string("null") : JsonString(e.date)) +
            ",\"time\":" + JsonString(e.time) +
            ",\"level\":" + (e.hasLevel ? std::to_string(e.level) : std::string("null")) +
            ",\"color\":" + (e.hasColor ? std::to_string(e.color) : std::string("null")) +
            ",\"user_data\":" + (e.hasUserData ? std::to_string(e.userData) : std::string("null")) +
            ",\"encoded\":" + (e.encoded ? "true" : "false") +
            ",\"message\":" + JsonString(ToUtf8(e)) +
            ",\"id\":" + JsonString(RecordId(e, item.file)) +
            ",\"timestamp\":" + (timestamp.empty() ? std::string("null") : JsonString(timestamp)) +
            "}";
    } else {
        if (nameFiles) {
            line = item.file + ": ";
        }
        if (e.day) {
            line += "== " + (e.date.empty() ? std::string("(no date)") : e.date) +
                    (e.weekday.empty() ? "" : " " + e.weekday) + " ==";
        } else {
            line += e.time;
            if (e.hasLevel) {
                line += " lv=" + std::to_string(e.level);
            }
            if (e.hasColor) {
                line += " ct=" + std::to_string(e.color);
            }
            if (e.hasUserData) {
                line += " ud=" + std::to_string(e.userData);
            }
            line += "  " + ToUtf8(e);
        }
    }
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
}

bool ReadFile(const std::string& name, std::string* bytes, std::string* error) {
    std::ostringstream content;
    if (name == "-") {
        content << std::cin.rdbuf();
    } else {
        std::ifstream in(name, std::ios::binary);
        if (!in) {
            *error = strerror(errno);
            return false;
        }
        content << in.rdbuf();
    }
    *bytes = content.str();
    return !logtrace_cat::IsGzip(*bytes) || logtrace_cat::Gunzip(bytes, error);
}

// Records without a date (hourly and daily plain files have no banner) take it from the
// period the file's name carries: <prefix>YYYYMMDDHH.log or <prefix>YYYYMMDD.log, also
// compressed (.log.gz).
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

void DateFromName(const std::string& name, logtrace_cat::LogFile* log) {
    const std::string date = DateOfName(name);
    if (date.empty()) {
        return;
    }
    for (Entry& entry : log->entries) {
        if (entry.date.empty()) {
            entry.date = date;
        }
    }
}

bool ParseArguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            options->json = true;
        } else if (arg == "--follow" || arg == "-f") {
            options->follow = true;
        } else if (arg == "--from-end") {
            options->fromEnd = true;
        } else if (arg == "--state" && i + 1 < argc) {
            options->stateFile = argv[++i];
        } else if (arg == "--output" && i + 1 < argc) {
            options->output = argv[++i];
        } else if ((arg == "--level" || arg == "--bits") && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long value = strtoull(argv[++i], &end, 0);
            if (end == nullptr || *end != '\0') {
                return false;
            }
            if (arg == "--level") {
                options->byLevel = true;
                options->level = static_cast<long long>(value);
            } else {
                options->byBits = true;
                options->bits = value;
            }
        } else if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            exit(0);
        } else if (arg == "--version") {
            puts("logtrace-cat " LOGTRACE_VERSION);
            exit(0);
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return false;
        } else {
            options->files.push_back(arg);
        }
    }
    // Standard input is read once, to its end: there is nothing to follow.
    const bool standardInput =
        std::find(options->files.begin(), options->files.end(), "-") != options->files.end();
    return !options->files.empty() && !(standardInput && options->follow) &&
           (options->follow ||
            (!options->fromEnd && options->stateFile.empty() && options->output.empty()));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, &options)) {
        fputs(kUsage, stderr);
        return 2;
    }
    if (options.follow) {
        const bool nameFiles = options.files.size() > 1;
        logtrace_cat::FollowOptions follow;
        follow.sources = options.files;
        follow.fromEnd = options.fromEnd;
        follow.stateFile = options.stateFile;
        follow.output = options.output;
        return logtrace_cat::Follow(follow, [&](const Entry& entry, const std::string& file) {
            if (!entry.day && !Passes(options, entry)) {
                return;
            }
            Entry dated = entry;
            if (dated.date.empty()) {
                dated.date = DateOfName(file);
            }
            Print(options, Item{&dated, file, std::string()}, nameFiles);
        });
    }
    int status = 0;
    std::vector<logtrace_cat::LogFile> logs(options.files.size());
    std::vector<Item> items;
    for (size_t f = 0; f < options.files.size(); ++f) {
        std::string bytes;
        std::string error;
        if (!ReadFile(options.files[f], &bytes, &error) ||
            !logtrace_cat::ParseLog(bytes, &logs[f], &error)) {
            fprintf(stderr, "logtrace-cat: %s: %s\n", options.files[f].c_str(), error.c_str());
            status = 1;
            logs[f].entries.clear();
            continue;
        }
        // The first record's date and time, as the file holds them (before any date is
        // taken from its name): the follower finds the same.
        std::string origin;
        for (const Entry& entry : logs[f].entries) {
            if (!entry.day && !entry.time.empty()) {
                origin = logtrace_cat::Origin(entry);
                break;
            }
        }
        for (Entry& entry : logs[f].entries) {
            entry.origin = origin;
        }
        DateFromName(options.files[f], &logs[f]);
        const size_t first = items.size();
        for (const Entry& entry : logs[f].entries) {
            items.push_back(Item{&entry, options.files[f], entry.date + entry.time});
        }
        std::string next;  // the key of the file's next record, walking back
        for (size_t i = items.size(); i > first; --i) {
            Item& item = items[i - 1];
            if (item.entry->day) {
                item.key = next.empty() || next.compare(0, item.key.size(), item.key) != 0
                               ? item.key  // no record of its day follows
                               : next;
            } else {
                next = item.key;
            }
        }
    }
    // Several files: merged by date and time; each file's own order is kept, and a file's
    // day entry stays right before its first record of that day.
    if (options.files.size() > 1) {
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return a.key < b.key; });
    }
    const bool nameFiles = options.files.size() > 1;
    for (const Item& item : items) {
        if (item.entry->day || Passes(options, *item.entry)) {
            Print(options, item, nameFiles);
        }
    }
    return logtrace_cat::FlushOutput() ? status : 1;
}

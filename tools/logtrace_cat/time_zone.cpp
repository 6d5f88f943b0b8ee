#include "time_zone.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

// A POSIX rule begins with a zone abbreviation (three letters or more, or <...>) and an
// offset from UTC.
bool IsPosixRule(const std::string& zone) {
    size_t at = 0;
    if (!zone.empty() && zone[0] == '<') {
        at = zone.find('>');
        if (at == std::string::npos || at < 4) {
            return false;
        }
        ++at;
    } else {
        while (at < zone.size() &&
               ((zone[at] >= 'A' && zone[at] <= 'Z') || (zone[at] >= 'a' && zone[at] <= 'z'))) {
            ++at;
        }
        if (at < 3) {
            return false;
        }
    }
    if (at < zone.size() && (zone[at] == '+' || zone[at] == '-')) {
        ++at;
    }
    return at < zone.size() && zone[at] >= '0' && zone[at] <= '9';
}

// Whether `path` is a zone file: compiled zone files begin with "TZif".
bool IsZoneFile(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char magic[4] = {};
    const bool zone = fread(magic, 1, sizeof magic, file) == sizeof magic &&
                      memcmp(magic, "TZif", sizeof magic) == 0;
    fclose(file);
    return zone;
}

}  // namespace

namespace logtrace_cat {

bool UseTimeZone(const std::string& zone, std::string* reason) {
    const char* database = getenv("TZDIR");
    const std::string directory =
        database != nullptr && *database ? database : "/usr/share/zoneinfo";
    // UTC needs no zone file.
    bool known = IsPosixRule(zone) || zone == "UTC" || zone == "GMT";
    if (!known && !zone.empty()) {
        std::string path = zone[0] == ':' ? zone.substr(1) : zone;
        if (!path.empty() && path[0] != '/') {
            path = directory + "/" + path;
        }
        known = IsZoneFile(path);
    }
    if (!known) {
        *reason = "unknown time zone \"" + zone + "\" (no zone file of that name in " + directory +
                  ", and no POSIX rule)";
        return false;
    }
    setenv("TZ", zone.c_str(), 1);
    tzset();
    return true;
}

}  // namespace logtrace_cat

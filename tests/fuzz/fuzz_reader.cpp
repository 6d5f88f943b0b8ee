// Fuzz target: logtrace-cat's parser on arbitrary file content, read whole (with the
// usual window, and with a window of a few bytes, which must give the same entries), and,
// as a follower reads a growing file, in two parts split where the first byte says (the
// second perhaps as a read of the largest size).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "log_reader.h"
#include "log_stream.h"

namespace {

bool Same(const logtrace_cat::Entry& a, const logtrace_cat::Entry& b) {
    return a.day == b.day && a.date == b.date && a.weekday == b.weekday && a.time == b.time &&
           a.hasLevel == b.hasLevel && a.level == b.level && a.hasColor == b.hasColor &&
           a.color == b.color && a.hasUserData == b.hasUserData && a.userData == b.userData &&
           a.encoded == b.encoded && a.message == b.message && a.cut == b.cut &&
           a.offset == b.offset && a.charset == b.charset;
}

// The entries of a whole reading of `bytes` with the usual window, as logtrace-cat reads
// a file; false, with `*error` set, for content that is not a log.
bool ReadWhole(const std::string& bytes, std::vector<logtrace_cat::Entry>* entries,
               std::string* error) {
    logtrace_cat::LogStream stream;
    if (!stream.Open(logtrace_cat::MemorySource(bytes), error)) {
        return false;
    }
    while (const logtrace_cat::Entry* entry = stream.Next(error)) {
        entries->push_back(*entry);
    }
    return error->empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<logtrace_cat::Entry> log;
    std::string error;
    const bool whole = ReadWhole(bytes, &log, &error);
    if (!whole && error.empty()) {
        abort();  // a refusal always says why
    }
    // The same bytes through a window of 8 to 39 bytes that grows to 4 KiB: every element
    // and line straddles a read. Only the first window is checked before entries come out,
    // so a refused file may give some; a read one gives the same entries.
    const size_t window = 8 + (size == 0 ? 0 : data[size - 1] % 32);
    logtrace_cat::LogStream stream(window, 4096);
    std::string small;
    if (stream.Open(logtrace_cat::MemorySource(bytes), &small)) {
        size_t count = 0;
        bool cut = false;
        while (const logtrace_cat::Entry* entry = stream.Next(&small)) {
            cut = cut || entry->cut || stream.CutAny();
            if (whole && !cut && (count >= log.size() || !Same(*entry, log[count]))) {
                abort();  // another entry than the whole reading's
            }
            ++count;
        }
        if (whole && small.empty() && !cut && !stream.CutAny() && count != log.size()) {
            abort();
        }
    }
    if (whole && !small.empty() && bytes.size() < 4096) {
        abort();  // a fault that the usual window did not find
    }
    const size_t split = size == 0 ? 0 : data[0] * size / 256;
    logtrace_cat::ReadState state;
    std::vector<logtrace_cat::Entry> entries;
    size_t read = 0;
    error.clear();
    // The first part as a read that stops short of the end, the second as one at rest.
    if (logtrace_cat::ParseLogFrom(bytes.substr(0, split), false, false, &state, &entries, &read,
                                   &error)) {
        if (read > split) {
            abort();  // never more than it was given
        }
        // The second part as a read as large as they come (when the last byte says so): a
        // line or record it does not end is read from it, cut, and never more than it.
        const bool full = size > 0 && (data[size - 1] & 1) != 0;
        size_t more = 0;
        if (logtrace_cat::ParseLogFrom(bytes.substr(read), !full, full, &state, &entries, &more,
                                       &error) &&
            read + more > size) {
            abort();
        }
    } else if (error.empty()) {
        abort();
    }
    return 0;
}

// Fuzz target: logtrace-cat's parser on arbitrary file content, read whole and, as a
// follower reads a growing file, in two parts split where the first byte says.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    logtrace_cat::LogFile log;
    std::string error;
    if (!logtrace_cat::ParseLog(bytes, &log, &error) && error.empty()) {
        abort();  // a refusal always says why
    }
    const size_t split = size == 0 ? 0 : data[0] * size / 256;
    logtrace_cat::ReadState state;
    std::vector<logtrace_cat::Entry> entries;
    size_t read = 0;
    error.clear();
    // The first part as a read that stops short of the end, the second as one at rest.
    if (logtrace_cat::ParseLogFrom(bytes.substr(0, split), false, &state, &entries, &read,
                                   &error)) {
        if (read > split) {
            abort();  // never more than it was given
        }
        size_t more = 0;
        if (logtrace_cat::ParseLogFrom(bytes.substr(read), true, &state, &entries, &more, &error) &&
            read + more > size) {
            abort();
        }
    } else if (error.empty()) {
        abort();
    }
    return 0;
}

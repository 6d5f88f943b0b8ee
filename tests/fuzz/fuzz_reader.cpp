// Fuzz target: logtrace-cat's parser on arbitrary file content.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    logtrace_cat::LogFile log;
    std::string error;
    if (!logtrace_cat::ParseLog(bytes, &log, &error) && error.empty()) {
        abort();  // a refusal always says why
    }
    return 0;
}

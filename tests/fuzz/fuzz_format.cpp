// Fuzz target: arbitrary bytes as message text through every form of both loggers; the
// plain line must hold the message up to its first NUL byte.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "logtrace.h"

namespace {

// The directory is made once per process, on the first call, and every later input reuses it.
// mkdtemp fills in the X's in place, so the pattern has to be a writable array. If that fails, the
// files go straight into /tmp.
const std::string& Dir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/logtrace-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

// A file that cannot be opened reads as empty, which the callers' checks then reject.
std::string ReadAll(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) {
        bytes.append(chunk, n);
    }
    fclose(file);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    const std::string plainFile = Dir() + "/plain.log";
    {
        CSysLog plain;
        plain.SetLogMark(SLM_SINGLE_CLEAR, 0, plainFile.c_str());  // only the newest line
        if (!plain.Log("%s", message.c_str())) {
            abort();
        }
        const std::string line = ReadAll(plainFile);
        // Built from c_str(), so it stops where %s stops. Only the end of the file is compared, as
        // the time comes before the message.
        const std::string expected = std::string(message.c_str()) + "\r\n";
        if (line.size() < expected.size() ||
            line.compare(line.size() - expected.size(), expected.size(), expected) != 0) {
            abort();
        }
        CSysLog encoded;
        encoded.SetLogMark(SLM_SINGLE | SLM_ENCODE, 0, (Dir() + "/encoded.log").c_str());
        encoded.Log("%s", message.c_str());
    }
    const unsigned int forms[] = {SLX_XML, SLX_XML | SLX_ENCODE, 0, SLX_ENCODE};
    for (unsigned int options : forms) {
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE_CLEAR | SLX_FILE | options, 0, (Dir() + "/ext").c_str());
        // The cast keeps the low eight bits of the size as the colour: 300 bytes give 44.
        if (!log.Log(SLX_FILE, 20UL, static_cast<unsigned char>(size), static_cast<long>(size),
                     "%s", message.c_str())) {
            abort();
        }
        if ((options & SLX_XML) != 0) {
            // Escaped text: no markup of the message survives between <dt> and </dt>.
            const std::string document = ReadAll(Dir() + "/ext");
            const size_t start = document.find("<dt>");
            const size_t end = document.find("</dt>");
            // Adding 4 steps over the start tag, so the first angle bracket found must be the one
            // that opens the end tag. The encoded form needs escaping too, as the encoding's
            // alphabet holds both brackets.
            if (start == std::string::npos || end == std::string::npos ||
                document.find_first_of("<>", start + 4) != end) {
                abort();
            }
        }
    }
    return 0;
}

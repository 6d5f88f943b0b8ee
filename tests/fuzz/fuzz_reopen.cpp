// Fuzz target: any bytes as the content of an existing log file. The extended logger
// opens it (inspection and repair), writes a record and closes it; the plain logger
// appends a line.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "logtrace.h"

namespace {

std::string ScratchFile(const char* name) {
    static const std::string dir = [] {
        char pattern[] = "/tmp/logtrace-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir + "/" + name;
}

void Store(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        abort();
    }
    fwrite(data, 1, size, file);
    fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml = ScratchFile("fuzz.xml");
    Store(xml, data, size);
    {
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, xml.c_str());
        if (!log.Log("a record after %zu bytes", size)) {
            abort();  // nothing holds the file: the record must go in
        }
    }
    const std::string text = ScratchFile("fuzz.log");
    Store(text, data, size);
    CSysLog plain;
    plain.SetLogMark(SLM_SINGLE_CLEAR, 0, text.c_str());
    if (!plain.Log("a line")) {
        abort();
    }
    return 0;
}

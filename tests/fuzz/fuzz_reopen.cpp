// Fuzz target: any bytes as the content of an existing log file. The extended logger
// opens it (inspection and repair), writes a record and closes it, or leaves another
// program's XML file untouched; the plain logger appends a line.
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

std::string Load(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        abort();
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
    const std::string xml = ScratchFile("fuzz.xml");
    Store(xml, data, size);
    {
        CSysLogEx log;
        log.SetLogMark(SLX_SINGLE | SLX_XML | SLX_FILE, 5, xml.c_str());
        // Nothing holds the file: the record goes in, or the file is another program's
        // and is left exactly as it was.
        if (!log.Log("a record after %zu bytes", size) &&
            Load(xml) != std::string(reinterpret_cast<const char*>(data), size)) {
            abort();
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

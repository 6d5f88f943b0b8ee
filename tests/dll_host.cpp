// A host linked against the shared library, using nothing but the public header: it
// logs through the real clock and checks what landed in the file.
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "logtrace.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <log directory with trailing separator>\n", argv[0]);
        return 2;
    }
    const std::string file = std::string(argv[1]) + "host.log";
    std::remove(file.c_str());
    {
        CSysLog log;
        log.SetLogMark(SLM_SINGLE, 5, file.c_str());
        for (int i = 0; i < 3; ++i) {
            if (!log.Log("line %d of %s", i, "the host")) {
                fprintf(stderr, "Log failed\n");
                return 1;
            }
        }
        CSysLog rival;
        rival.SetLogMark(SLM_SINGLE, 5, file.c_str());
        if (rival.Log("must not land")) {
            fprintf(stderr, "a second writer got the file\n");
            return 1;
        }
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    // The day banner is 137 bytes in the GB bytes and 181 in UTF-8, as the host's
    // character set has it.
    const bool whole = text.size() == 137 + 3 * 36 || text.size() == 181 + 3 * 36;
    if (!whole || text.find("line 2 of the host\r\n") == std::string::npos) {
        fprintf(stderr, "unexpected file content (%lu bytes)\n",
                static_cast<unsigned long>(text.size()));
        return 1;
    }
    printf("ok: %s\n", file.c_str());
    return 0;
}

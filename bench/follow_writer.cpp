// The writer of the reader's benchmarks: appends records to one XML document (or, with
// "text", an extended text log) in chunks, each when a line arrives on standard input, and
// reports "done" after each chunk.
// Usage: logtrace_follow_writer FILE RECORDS_PER_CHUNK [text]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "logtrace.h"

int main(int argc, char** argv) {
    const bool text = argc == 4 && strcmp(argv[3], "text") == 0;
    if (argc != 3 && !text) {
        fprintf(stderr, "usage: logtrace_follow_writer FILE RECORDS_PER_CHUNK [text]\n");
        return 2;
    }
    const long perChunk = atol(argv[2]);
    CSysLogEx log;
    log.SetLogMark(SLX_SINGLE | (text ? 0 : SLX_XML) | SLX_FILE, 0, argv[1]);
    log.SetLevel(0);
    char line[16];
    for (long id = 0; fgets(line, sizeof line, stdin) != nullptr;) {
        for (long end = id + perChunk; id < end; ++id) {
            if (!log.Log(SLX_FILE, 3UL, "request %ld served in %ld ms, status ok", id, id % 97)) {
                return 1;
            }
        }
        puts("done");
        fflush(stdout);
    }
    return 0;
}

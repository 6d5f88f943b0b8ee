// The acknowledgements of the exit and unload hosts, which tests/exit_check.py reads: a
// line "<writer>-<n>" in <dir>/acks for each call that returned true. One write per line:
// whole lines however the threads meet, and nothing of the C library's streams, which the
// exit flushes and closes meanwhile.
#ifndef LOGTRACE_TESTS_HOST_ACKS_H
#define LOGTRACE_TESTS_HOST_ACKS_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <string>

inline int g_Acks = -1;

// Opens <dir>/acks, emptied; false when it cannot be opened.
inline bool OpenAcks(const std::string& dir) {
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_TRUNC;
#if defined(_WIN32)
    flags |= O_BINARY;
#endif
    g_Acks = open((dir + "/acks").c_str(), flags, 0644);
    return g_Acks >= 0;
}

inline void Acknowledge(const char* writer, int n) {
    char line[32];
    const int size = snprintf(line, sizeof line, "%s-%d\n", writer, n);
    if (write(g_Acks, line, static_cast<unsigned>(size)) != size) {
        abort();
    }
}

#endif  // LOGTRACE_TESTS_HOST_ACKS_H

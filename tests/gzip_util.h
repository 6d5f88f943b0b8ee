// Helpers for the tests of compressed periods: gzip files read and made with zlib's own
// code, and log text that compresses as log text does.
#ifndef LOGTRACE_TESTS_GZIP_UTIL_H
#define LOGTRACE_TESTS_GZIP_UTIL_H

#include <stdio.h>
#include <zlib.h>

#include <string>

#include "test_util.h"

namespace logtrace_test {

// What a gzip file holds, through zlib's own reader; "<damaged>" when it is not whole.
inline std::string Gunzip(const fs::path& file) {
    gzFile in = gzopen(file.string().c_str(), "rb");
    if (in == nullptr) {
        return "<damaged>";
    }
    std::string bytes;
    char buffer[8192];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    int error = Z_OK;
    gzerror(in, &error);
    gzclose(in);
    return n < 0 || error != Z_OK ? "<damaged>" : bytes;
}

// gzip bytes of `text`, as another tool would have made them.
inline std::string Gzip(const std::string& text) {
    z_stream stream = {};
    deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Lines of log text that do not compress to nothing: about `size` bytes.
inline std::string LogText(size_t size, unsigned seed = 1) {
    std::string text;
    unsigned x = seed;
    char line[96];
    while (text.size() < size) {
        x = x * 1103515245u + 12345u;
        snprintf(line, sizeof line,
                 "12:%02u:%02u:%03u |  request %u took %u us from 10.0.%u.%u\r\n", x % 60,
                 x / 60 % 60, x % 1000, x, x % 9973, x / 7 % 256, x / 13 % 256);
        text += line;
    }
    return text;
}

}  // namespace logtrace_test

#endif  // LOGTRACE_TESTS_GZIP_UTIL_H

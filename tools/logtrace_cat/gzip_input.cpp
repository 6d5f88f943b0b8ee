// Compressed input, through zlib.
#include "gzip_input.h"

#if defined(LOGTRACE_CAT_ZLIB)
#include <zlib.h>
#endif

namespace logtrace_cat {

bool IsGzip(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

#if defined(LOGTRACE_CAT_ZLIB)

bool Gunzip(std::string* bytes, std::string* error) {
    std::string out;
    z_stream stream = {};
    // 16 + 15: a gzip wrapper around a window of up to 32 KiB.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        *error = "cannot start decompressing";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(&(*bytes)[0]);
    stream.avail_in = static_cast<uInt>(bytes->size());
    char buffer[64 * 1024];
    int result = Z_OK;
    for (;;) {
        if (result == Z_STREAM_END) {
            // Another member of a concatenation goes on; anything else behind the last one
            // (the zeros some tools pad with) is ignored, as gzip itself does.
            const size_t at = bytes->size() - stream.avail_in;
            if (!IsGzip(bytes->substr(at, 2))) {
                break;
            }
            inflateReset(&stream);
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (result != Z_OK && result != Z_STREAM_END) {
            break;
        }
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            result = Z_BUF_ERROR;  // the input ended inside a member
            break;
        }
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        *error = "damaged or incomplete gzip data";
        return false;
    }
    bytes->swap(out);
    return true;
}

#else

bool Gunzip(std::string*, std::string* error) {
    *error = "compressed input needs a logtrace-cat built with zlib";
    return false;
}

#endif

}  // namespace logtrace_cat

// gzip through zlib, piece by piece through the OS layer.
#include "common/gzip_file.h"

#include <stdlib.h>
#include <zlib.h>

namespace logtrace {

namespace {

// zlib's gzip wrapper (15 bits of window, plus 16): a header with no name and no time,
// so that one file always compresses to the same bytes.
constexpr int kGzipWindow = 15 + 16;

// Two pieces on the heap: the worker's stack stays small.
class Buffers {
  public:
    // One allocation serves both pieces. When it fails the pointer stays null, so a caller must
    // check Ok() before it uses In() or Out().
    Buffers() : m_Bytes(static_cast<unsigned char*>(malloc(2 * kGzipPiece))) {}
    ~Buffers() { free(m_Bytes); }
    // A copy would free the same block a second time.
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
    bool Ok() const { return m_Bytes != nullptr; }
    unsigned char* In() { return m_Bytes; }
    // The output piece is the second half of the block, from byte 65536 on, so reading input never
    // overwrites output.
    unsigned char* Out() { return m_Bytes + kGzipPiece; }

  private:
    unsigned char* m_Bytes;
};

// The CRC-32 and the size of a whole file.
bool Digest(os::FileHandle file, unsigned char* buffer, uLong* crc, long long* size) {
    *crc = crc32(0L, Z_NULL, 0);
    *size = 0;
    // The size so far is also the offset of the next read. An empty file ends at the first read,
    // with size 0 and zlib's starting CRC.
    for (;;) {
        size_t done = 0;
        if (!os::FileReadAt(file, buffer, kGzipPiece, *size, &done)) {
            return false;
        }
        if (done == 0) {
            return true;
        }
        *crc = crc32(*crc, buffer, static_cast<uInt>(done));
        *size += static_cast<long long>(done);
    }
}

}  // namespace

GzipResult GzipFile(os::FileHandle source, os::FileHandle target, int level,
                    const std::atomic<uint32_t>* stop) {
    Buffers buffers;
    // Zeroed allocator fields make zlib use its own default allocation.
    z_stream stream = {};
    if (!buffers.Ok() ||
        deflateInit2(&stream, level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return GzipResult::kFailed;
    }
    GzipResult result = GzipResult::kFailed;
    long long in = 0;
    long long out = 0;
    for (bool end = false; !end;) {
        // Asked once before each read, so a stop takes effect between pieces and leaves by the
        // same deflateEnd as the other exits.
        if (StopAsked(stop)) {
            result = GzipResult::kStopped;
            break;
        }
        size_t done = 0;
        if (!os::FileReadAt(source, buffers.In(), kGzipPiece, in, &done)) {
            break;
        }
        in += static_cast<long long>(done);
        // A read of no bytes marks the end of the source, and that last round has no input and
        // only finishes the stream. An empty source therefore still gets a header and a trailer.
        end = done == 0;
        stream.next_in = buffers.In();
        stream.avail_in = static_cast<uInt>(done);
        int rc = Z_OK;
        bool written = true;
        // One input piece may yield more than one output piece. A full output buffer means that
        // zlib may hold more, so deflate is called again with the same input until it leaves room.
        do {
            stream.next_out = buffers.Out();
            stream.avail_out = static_cast<uInt>(kGzipPiece);
            rc = deflate(&stream, end ? Z_FINISH : Z_NO_FLUSH);
            const size_t produced = kGzipPiece - stream.avail_out;
            // deflate often keeps its input back and produces nothing, which is no failure and
            // needs no write.
            written = produced == 0 || os::FileWriteAt(target, buffers.Out(), produced, out);
            out += static_cast<long long>(produced);
        } while (written && stream.avail_out == 0 && rc != Z_STREAM_END);
        if (!written) {
            break;
        }
        if (end) {
            // Only Z_STREAM_END shows that the trailer came out, and a failed write has already
            // left the loop, so kDone means that all of the member was written.
            result = rc == Z_STREAM_END ? GzipResult::kDone : GzipResult::kFailed;
        }
    }
    deflateEnd(&stream);
    return result;
}

// Inflates the member without storing it, keeping only the CRC and size of the result, then
// compares both with those of the source. The source is read only when the compressed side proved
// to be one whole member.
GzipCheck CheckGzip(os::FileHandle compressed, os::FileHandle source) {
    Buffers buffers;
    z_stream stream = {};
    if (!buffers.Ok() || inflateInit2(&stream, kGzipWindow) != Z_OK) {
        return GzipCheck::kUnreadable;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    long long size = 0;
    long long at = 0;
    // Stands unless the member's end is reached or a read fails, so an empty, cut or damaged file
    // gets this answer.
    GzipCheck check = GzipCheck::kIncomplete;
    for (bool more = true; more;) {
        size_t done = 0;
        if (!os::FileReadAt(compressed, buffers.In(), kGzipPiece, at, &done)) {
            check = GzipCheck::kUnreadable;
            break;
        }
        if (done == 0) {
            break;  // the data ends before the member does: cut short
        }
        at += static_cast<long long>(done);
        stream.next_in = buffers.In();
        stream.avail_in = static_cast<uInt>(done);
        int rc = Z_OK;
        do {
            stream.next_out = buffers.Out();
            stream.avail_out = static_cast<uInt>(kGzipPiece);
            // zlib checks the trailer's CRC-32 and length against what it inflated.
            rc = inflate(&stream, Z_NO_FLUSH);
            const size_t produced = kGzipPiece - stream.avail_out;
            crc = crc32(crc, buffers.Out(), static_cast<uInt>(produced));
            size += static_cast<long long>(produced);
        } while (rc == Z_OK && stream.avail_out == 0);
        if (rc == Z_STREAM_END) {
            // Input left over after the trailer means that something follows the member.
            check = stream.avail_in == 0 ? GzipCheck::kWhole : GzipCheck::kOther;
            size_t after = 0;
            unsigned char next;
            // The member may end exactly where the piece read ends, so one more byte is asked for
            // at the next offset. Getting one means extra data; a failed read that gave none
            // leaves the question open.
            if (check == GzipCheck::kWhole &&
                (!os::FileReadAt(compressed, &next, 1, at, &after) || after != 0)) {
                check = after != 0 ? GzipCheck::kOther : GzipCheck::kUnreadable;
            }
            // Z_BUF_ERROR goes on to the next read: it only says that inflate could make no
            // progress, as when the last call filled the output exactly and used up the input.
            more = false;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            more = false;  // damaged: a bad header, data or trailer
        }
    }
    inflateEnd(&stream);
    if (check != GzipCheck::kWhole) {
        return check;
    }
    uLong sourceCrc = 0;
    long long sourceSize = 0;
    // Inflation is over, so its input piece is free to be reused here.
    if (!Digest(source, buffers.In(), &sourceCrc, &sourceSize)) {
        return GzipCheck::kUnreadable;
    }
    return sourceCrc == crc && sourceSize == size ? GzipCheck::kWhole : GzipCheck::kOther;
}

}  // namespace logtrace

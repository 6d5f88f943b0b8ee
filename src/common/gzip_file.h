// gzip through zlib: one file compressed into another, and the check that a compressed
// file is whole and holds exactly the bytes of the file it was made from.
#ifndef LOGTRACE_COMMON_GZIP_FILE_H
#define LOGTRACE_COMMON_GZIP_FILE_H

#include <stdint.h>

#include <atomic>

#include "platform/os.h"

namespace logtrace {

// The piece in which files are read and written: also how much compression a stop
// request waits for at most.
constexpr size_t kGzipPiece = 64 * 1024;

enum class GzipResult { kDone, kFailed, kStopped };

// Whether `*stop` asks a compression to stop; null never does.
inline bool StopAsked(const std::atomic<uint32_t>* stop) {
    return stop != nullptr && stop->load(std::memory_order_acquire) != 0;
}

// Writes the whole of `source` (read from its start to its end) into the empty file
// `target` as one gzip member at `level` (1-9). Between pieces it gives up with kStopped
// once `*stop` is nonzero. What it wrote stays in `target` for the caller to remove.
GzipResult GzipFile(os::FileHandle source, os::FileHandle target, int level,
                    const std::atomic<uint32_t>* stop);

enum class GzipCheck {
    kWhole,       // one whole gzip member (its trailer verified) of exactly the source's bytes
    kIncomplete,  // cut short, damaged, or no gzip at all
    kOther,       // whole gzip data, but not of the source's bytes (or more than one member)
    kUnreadable,  // a read failed: nothing can be told
};

// How the gzip file `compressed` stands against `source`.
GzipCheck CheckGzip(os::FileHandle compressed, os::FileHandle source);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_GZIP_FILE_H

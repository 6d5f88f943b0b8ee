// Compression of a logger's closed periods: each old period's file replaced by its gzip
// form, crash-safe, and the leftovers of a compression cut short finished.
#ifndef LOGTRACE_COMMON_COMPRESSION_H
#define LOGTRACE_COMMON_COMPRESSION_H

#include <stdint.h>

#include <atomic>

#include "common/log_file.h"
#include "common/retention.h"
#include "platform/os.h"

namespace logtrace {

// What a compression needs of a logger, copied from it under its lock: it runs without.
struct CompressionJob {
    char path[kPathBufferSize];
    PeriodKind kind;
    char extension[8];
    int level;  // 1-9
};

// Fills `job` from a logger's settings: `mode` its mark's naming bits (hour 1, day 2,
// week 4, month 8). False when there is nothing to compress: level 0 (or out of 1-9),
// or a mode without periods.
bool MakeCompressionJob(const char* path, unsigned int mode, const char* extension, int level,
                        CompressionJob* job);

// The files a pass holds open at a moment (a source and its temporary or compressed
// file), where the child of a fork finds its copies of them: its worker is not there to
// close them, and the child would keep them, and the locks of its parent's files on them,
// for as long as it lives. A fork at the very moment of an opening or a close may leave
// the child one.
struct PassFiles {
    std::atomic<os::FileHandle> source{nullptr};
    std::atomic<os::FileHandle> other{nullptr};
    // In the child: closes the copies (the parent's own handles keep its files and locks).
    void CloseInChild();
};

// Compresses the logger's own closed period files: every period before the one just
// before `now`'s (the current, later and previous periods stay as they are). For each:
//   - a temporary file that nobody writes (a compression cut short) is removed; one that
//     another compression is writing makes the period wait for the next pass;
//   - a compressed file beside its name that holds exactly the name's bytes (a
//     compression cut short after its rename) is synced and the name removed; one cut
//     short or damaged is removed and the name compressed again; one of other bytes is
//     left, and so is the name;
//   - otherwise NAME is compressed into NAME.gz.tmp, which is synced, renamed to NAME.gz
//     and its directory synced; only then is NAME removed. On any failure the temporary
//     file goes and NAME stays. A NAME that another writer holds (another logger, another
//     program) stays, for the next pass.
// Between pieces of 64 KiB it stops once `*stop` is nonzero, losing nothing. Returns how
// many names were replaced by their compressed files; -1 when the directory cannot be
// read. `held` (optional) records the files it holds.
int CompressOldPeriods(const CompressionJob& job, const SYSTEMTIME& now,
                       const std::atomic<uint32_t>* stop, PassFiles* held = nullptr);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_COMPRESSION_H

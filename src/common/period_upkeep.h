// What both loggers do for their old periods besides retention: the compression of closed
// periods on a worker thread and the free-space floor.
#ifndef LOGTRACE_COMMON_PERIOD_UPKEEP_H
#define LOGTRACE_COMMON_PERIOD_UPKEEP_H

#include "common/compression_worker.h"
#include "platform/os.h"

namespace logtrace {

// The bound of the random delay before a pass, unless the host sets one: five minutes
// spread a fleet whose periods all end at midnight.
constexpr unsigned int kDefaultCompressionDelay = 300;

// A logger's settings and worker for both, on the heap from the first setter that names
// one; every member is used under the logger's lock (or in its destructor).
class PeriodUpkeep {
  public:
    // The logger's files: its path, its mark's naming bits, its extension, the file it
    // holds open ("" for none) and the directory it holds (null: none). The worker goes by
    // the names alone: the logger may let go of its directory while the worker runs.
    struct Files {
        const char* path;
        unsigned int mode;
        const char* extension;
        const char* inUse;
        os::DirHandle dir;
    };

    // After a holder's turn: when it opened a new period (`opened`), the floor now (it
    // only removes) and the compression on the worker, which the call does not wait for;
    // after a write that failed, the floor, since the disk may be full.
    void AfterTurn(bool opened, bool failed, const Files& files);
    // A level as SetCompression takes it: 0 or less off, above 9 the ninth.
    void SetLevel(int requested) { level = requested < 0 ? 0 : (requested > 9 ? 9 : requested); }
    // The job for a host's CompressOldFiles; false when compression is off or the mode
    // has no periods.
    bool Job(const Files& files, CompressionJob* job) const;

    int level = 0;  // 0: off; 1-9: the gzip level
    unsigned int maxDelaySeconds = kDefaultCompressionDelay;
    unsigned int minFreeMB = 0;  // 0: no floor
    CompressionWorker worker;

  private:
    void Floor(const Files& files);
};

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_PERIOD_UPKEEP_H

// The loggers' upkeep of old periods: when the floor is looked at and the worker started.
#include "common/period_upkeep.h"

#include "common/free_space_floor.h"

namespace logtrace {

void PeriodUpkeep::AfterTurn(bool opened, bool failed, const Files& files) {
    if (!opened && !failed) {
        return;
    }
    Floor(files);
    CompressionJob job;
    if (opened && Job(files, &job)) {
        worker.Start(job, maxDelaySeconds);  // a thread that cannot start waits a period
    }
}

bool PeriodUpkeep::Job(const Files& files, CompressionJob* job) const {
    return MakeCompressionJob(files.path, files.mode, files.extension, level, job);
}

void PeriodUpkeep::Floor(const Files& files) {
    PeriodKind kind;
    if (minFreeMB == 0 || !PeriodKindOf(files.mode, &kind)) {
        return;
    }
    SYSTEMTIME now;
    os::ReadLocalTime(&now);
    KeepFreeSpace({files.path, kind, files.extension, files.inUse, files.dir}, minFreeMB, now);
}

}  // namespace logtrace

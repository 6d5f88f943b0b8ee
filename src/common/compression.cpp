// Compression of a logger's closed periods, one file at a time, so that a crash at any
// step leaves the period whole in one of its names.
#include "common/compression.h"

#include <stdio.h>
#include <string.h>

#include "common/gzip_file.h"

namespace logtrace {

namespace {

bool Stopped(const std::atomic<uint32_t>* stop) {
    return stop != nullptr && stop->load(std::memory_order_acquire) != 0;
}

// The names of one period's files.
struct PeriodNames {
    char plain[kNameRoom];
    char compressed[kNameRoom];
    char temporary[kNameRoom];
};

bool NamesOf(const SweepTarget& target, const OwnFile& file, PeriodNames* names) {
    OwnFile form = file;
    form.form = FileForm::kPlain;
    if (!OwnFileName(target, form, names->plain)) {
        return false;
    }
    form.form = FileForm::kCompressed;
    if (!OwnFileName(target, form, names->compressed)) {
        return false;
    }
    form.form = FileForm::kTemporary;
    return OwnFileName(target, form, names->temporary);
}

// Puts the compressed file and its name on stable storage, then removes the source
// (which `source` holds): a power loss at any moment leaves one of them whole.
bool ReplaceSource(os::FileHandle compressed, os::FileHandle source, const char* dir,
                   const char* plain) {
    if (!os::FileSync(compressed) || !os::SyncDirectory(dir)) {
        os::FileClose(source);
        return false;
    }
    return os::FileRemoveOpen(source, plain);
}

enum class Earlier { kCompress, kReleased, kLeave };

// What a compressed file already beside the name means for it: kCompress when the name
// is to be compressed (a damaged compressed file is gone), kReleased when the compressed
// file was whole and `source` went its way (`*replaced` when the name is gone), kLeave
// when both stay.
Earlier FinishEarlier(const PeriodNames& names, const char* dir, os::FileHandle source,
                      bool* replaced) {
    os::FileHandle compressed = nullptr;
    if (!os::FileOpenExisting(names.compressed, &compressed, true)) {
        return Earlier::kLeave;  // held or unreadable: tried again at the next pass
    }
    const GzipCheck check = CheckGzip(compressed, source);
    if (check == GzipCheck::kWhole) {
        *replaced = ReplaceSource(compressed, source, dir, names.plain);
        os::FileClose(compressed);
        return Earlier::kReleased;
    }
    os::FileClose(compressed);
    // A whole file of other bytes, or one that cannot be read, is nobody's to remove: both
    // names stay. One cut short or damaged beside its source holds nothing the source
    // does not.
    return check == GzipCheck::kIncomplete && os::FileRemove(names.compressed) ? Earlier::kCompress
                                                                               : Earlier::kLeave;
}

// Compresses one period's name; true when its compressed file replaced it. `leftover`:
// a temporary file of the period is there.
bool CompressOne(const PeriodNames& names, bool compressedThere, bool leftover, const char* dir,
                 int level, const std::atomic<uint32_t>* stop) {
    os::FileHandle source = nullptr;
    // The writer lock, held from here to the removal: no logger writes the name meanwhile,
    // one that holds it keeps it, and so does another compression of it.
    if (!os::FileOpenExisting(names.plain, &source, true)) {
        return false;
    }
    // Whoever writes a temporary file holds the lock of its source: this one was left by
    // a compression cut short.
    if (leftover && !os::FileRemove(names.temporary)) {
        os::FileClose(source);
        return false;
    }
    if (compressedThere) {
        bool replaced = false;
        switch (FinishEarlier(names, dir, source, &replaced)) {
            case Earlier::kReleased:
                return replaced;
            case Earlier::kLeave:
                os::FileClose(source);
                return false;
            case Earlier::kCompress:
                break;
        }
    }
    os::FileHandle temporary = nullptr;
    // A temporary file that another compression holds is not taken from it.
    if (!os::FileCreateLike(names.temporary, source, &temporary)) {
        os::FileClose(source);
        return false;
    }
    bool done =
        GzipFile(source, temporary, level, stop) == GzipResult::kDone && os::FileSync(temporary);
    // Closed before the rename: Windows renames no file held open.
    done = os::FileClose(temporary) && done;
    if (!done || !os::FileRename(names.temporary, names.compressed)) {
        os::FileRemove(names.temporary);
        os::FileClose(source);
        return false;
    }
    if (!os::SyncDirectory(dir)) {
        os::FileClose(source);  // the next pass finds both and syncs again
        return false;
    }
    return os::FileRemoveOpen(source, names.plain);
}

}  // namespace

bool MakeCompressionJob(const char* path, unsigned int mode, const char* extension, int level,
                        CompressionJob* job) {
    if (level < 1 || level > 9 || !PeriodKindOf(mode, &job->kind)) {
        return false;
    }
    CopyPath(job->path, path);
    snprintf(job->extension, sizeof job->extension, "%s", extension);
    job->level = level;
    return true;
}

int CompressOldPeriods(const CompressionJob& job, const SYSTEMTIME& now,
                       const std::atomic<uint32_t>* stop) {
    const SweepTarget target = {job.path, job.kind, job.extension, ""};
    Period current;
    if (!CurrentPeriod(job.kind, now, &current)) {
        return 0;  // a clock no calendar has: nothing can be told closed
    }
    OwnFiles files;
    if (!ListOwnFiles(target, true, &files)) {
        return -1;
    }
    char dir[kNameRoom];
    DirectoryOf(target, dir);
    int compressed = 0;
    for (size_t i = 0; i < files.Count() && !Stopped(stop);) {
        // One period's forms lie side by side.
        bool plain = false;
        bool gz = false;
        bool temporary = false;
        const OwnFile& first = files[i];
        for (; i < files.Count() && files[i].period.start == first.period.start; ++i) {
            plain = plain || files[i].form == FileForm::kPlain;
            gz = gz || files[i].form == FileForm::kCompressed;
            temporary = temporary || files[i].form == FileForm::kTemporary;
        }
        PeriodNames names;
        if (AlwaysKept(first.period, current) || !NamesOf(target, first, &names)) {
            continue;
        }
        if (plain) {
            compressed += CompressOne(names, gz, temporary, dir, job.level, stop) ? 1 : 0;
        } else if (temporary) {
            // Its source went meanwhile (retention): a compression may still be writing it.
            os::FileRemoveUnheld(names.temporary);
        }
    }
    return compressed;
}

}  // namespace logtrace

// Compression of a logger's closed periods, one file at a time, so that a crash at any
// step leaves the period whole in one of its names.
#include "common/compression.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "common/gzip_file.h"

namespace logtrace {

namespace {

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

// A file the pass holds open, recorded in the worker's PassFiles (when there are any) for
// as long as it is held.
class Held {
  public:
    explicit Held(std::atomic<os::FileHandle>* slot) : m_Slot(slot) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // The handle for an opening to fill; Record once it is open.
    os::FileHandle* Out() { return &m_File; }
    os::FileHandle Get() const { return m_File; }
    void Record() {
        if (m_Slot != nullptr) {
            m_Slot->store(m_File, std::memory_order_release);
        }
    }
    // Gives the handle up, for a close or a removal.
    os::FileHandle Release() {
        if (m_Slot != nullptr) {
            m_Slot->store(nullptr, std::memory_order_release);
        }
        const os::FileHandle file = m_File;
        m_File = nullptr;
        return file;
    }
    void Close() { os::FileClose(Release()); }

  private:
    std::atomic<os::FileHandle>* m_Slot;
    os::FileHandle m_File = nullptr;
};

// Puts the compressed file and its name on stable storage, then removes the source: a
// power loss at any moment leaves one of them whole. Releases the source either way.
bool ReplaceSource(Held* compressed, Held* source, const char* dir, const char* plain) {
    if (!os::FileSync(compressed->Get()) || !os::SyncDirectory(dir)) {
        source->Close();
        return false;
    }
    return os::FileRemoveOpen(source->Release(), plain);
}

enum class Earlier { kCompress, kReleased, kLeave };

// What a compressed file already beside the name means for it: kCompress when the name
// is to be compressed (a damaged compressed file is gone), kReleased when the compressed
// file was whole and the source was released (`*replaced` when the name is gone), kLeave
// when both stay.
Earlier FinishEarlier(const PeriodNames& names, const char* dir, Held* source,
                      std::atomic<os::FileHandle>* slot, bool* replaced) {
    Held compressed(slot);
    if (!os::FileOpenExisting(names.compressed, compressed.Out(), true)) {
        return Earlier::kLeave;  // held or unreadable: tried again at the next pass
    }
    compressed.Record();
    const GzipCheck check = CheckGzip(compressed.Get(), source->Get());
    if (check == GzipCheck::kWhole) {
        *replaced = ReplaceSource(&compressed, source, dir, names.plain);
        compressed.Close();
        return Earlier::kReleased;
    }
    compressed.Close();
    // A whole file of other bytes, or one that cannot be read, is nobody's to remove: both
    // names stay. One cut short or damaged beside its source holds nothing the source
    // does not.
    return check == GzipCheck::kIncomplete && os::FileRemove(names.compressed) ? Earlier::kCompress
                                                                               : Earlier::kLeave;
}

// Compresses one period's name; true when its compressed file replaced it. `leftover`:
// a temporary file of the period is there.
bool CompressOne(const PeriodNames& names, bool compressedThere, bool leftover, const char* dir,
                 int level, const std::atomic<uint32_t>* stop, PassFiles* held) {
    Held source(held != nullptr ? &held->source : nullptr);
    std::atomic<os::FileHandle>* otherSlot = held != nullptr ? &held->other : nullptr;
    // The writer lock, held from here to the removal: no logger writes the name meanwhile,
    // one that holds it keeps it, and so does another compression of it.
    if (!os::FileOpenExisting(names.plain, source.Out(), true)) {
        return false;
    }
    source.Record();
    // Whoever writes a temporary file holds the lock of its source: this one was left by
    // a compression cut short.
    if (leftover && !os::FileRemove(names.temporary)) {
        source.Close();
        return false;
    }
    if (compressedThere) {
        bool replaced = false;
        switch (FinishEarlier(names, dir, &source, otherSlot, &replaced)) {
            case Earlier::kReleased:
                return replaced;
            case Earlier::kLeave:
                source.Close();
                return false;
            case Earlier::kCompress:
                break;
        }
    }
    Held temporary(otherSlot);
    // A temporary file that another compression holds is not taken from it.
    if (!os::FileCreateLike(names.temporary, source.Get(), temporary.Out())) {
        source.Close();
        return false;
    }
    temporary.Record();
    bool done = GzipFile(source.Get(), temporary.Get(), level, stop) == GzipResult::kDone &&
                os::FileSync(temporary.Get());
    // Closed before the rename: Windows renames no file held open.
    done = os::FileClose(temporary.Release()) && done;
    if (!done || !os::FileRename(names.temporary, names.compressed)) {
        os::FileRemove(names.temporary);
        source.Close();
        return false;
    }
    if (!os::SyncDirectory(dir)) {
        source.Close();  // the next pass finds both and syncs again
        return false;
    }
    return os::FileRemoveOpen(source.Release(), names.plain);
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

void PassFiles::CloseInChild() {
    // The parent's descriptions stay open (and locked) through the parent's own handles.
    for (std::atomic<os::FileHandle>* slot : {&source, &other}) {
        const os::FileHandle file = slot->exchange(nullptr, std::memory_order_acq_rel);
        if (file != nullptr) {
            os::FileClose(file);
        }
    }
}

int CompressOldPeriods(const CompressionJob& job, const SYSTEMTIME& now,
                       const std::atomic<uint32_t>* stop, PassFiles* held) {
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
    for (size_t i = 0; i < files.Count() && !StopAsked(stop);) {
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
            compressed += CompressOne(names, gz, temporary, dir, job.level, stop, held) ? 1 : 0;
        } else if (temporary) {
            // Its source went meanwhile (retention): a compression may still be writing it.
            os::FileRemoveUnheld(names.temporary);
        }
    }
    return compressed;
}

}  // namespace logtrace

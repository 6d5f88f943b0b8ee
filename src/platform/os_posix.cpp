// The OS layer on POSIX systems. Windows share semantics (one writer, any number of
// readers) are made with an exclusive flock on the open file description.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <linux/falloc.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "common/compiler.h"
#include "platform/os.h"
#include "platform/os_backend.h"
#include "platform/os_testing.h"

namespace logtrace {
namespace os {

namespace {

// A descriptor is stored biased by one, so that descriptor 0 is not the null handle, with
// a tag bit once it is in append mode and one for a pipe, a device or another file that
// is not on disk.
constexpr intptr_t kAppendTag = intptr_t{1} << 30;
constexpr intptr_t kStreamTag = intptr_t{1} << 29;

int Descriptor(FileHandle file) {
    return static_cast<int>((reinterpret_cast<intptr_t>(file) & ~(kAppendTag | kStreamTag)) - 1);
}

bool InAppendMode(FileHandle file) {
    return (reinterpret_cast<intptr_t>(file) & kAppendTag) != 0;
}

bool IsStream(FileHandle file) {
    return (reinterpret_cast<intptr_t>(file) & kStreamTag) != 0;
}

FileHandle Handle(int fd, bool stream) {
    return reinterpret_cast<FileHandle>((static_cast<intptr_t>(fd) + 1) |
                                        (stream ? kStreamTag : 0));
}

// Keeps SIGPIPE from the host while it lives: a write to a pipe or a socket whose reader is
// gone fails with EPIPE, and the SIGPIPE that the kernel sends the writing thread with it
// is blocked for this thread only and taken back before the thread's mask is restored.
// The host's dispositions and its other threads are untouched, and a SIGPIPE that was
// pending before stays pending. The kernel sends it only with EPIPE, so only a guarded
// write that failed so looks for it: a write that went through costs the two mask changes.
class NoSigpipe {
  public:
    NoSigpipe() {
        sigemptyset(&m_Pipe);
        sigaddset(&m_Pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Previous);
        m_WasBlocked = sigismember(&m_Previous, SIGPIPE) == 1;
        // Where the thread did not block it, none can be pending for it.
        m_WasPending = m_WasBlocked && Pending();
        errno = 0;
    }
    ~NoSigpipe() {
        const int error = errno;
        if (error == EPIPE && !m_WasPending && Pending()) {
            const struct timespec now = {0, 0};
            while (sigtimedwait(&m_Pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        if (!m_WasBlocked) {
            pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
        }
        errno = error;
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

  private:
    static bool Pending() {
        sigset_t pending;
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t m_Pipe;
    sigset_t m_Previous;
    bool m_WasBlocked;
    bool m_WasPending;
};

// Repeats a system call that a signal interrupted; returns its last result.
template <typename Call>
auto Retry(Call call) -> decltype(call()) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// An account whose links may lead the loggers anywhere: the process's own, and root.
bool TrustedOwner(uid_t owner) {
    return owner == geteuid() || owner == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A held directory is its descriptor biased by one, as a file's is; none: the working
// directory, with the whole name.
int DirDescriptor(DirHandle dir) {
    return dir == nullptr ? AT_FDCWD : static_cast<int>(reinterpret_cast<intptr_t>(dir) - 1);
}

// What to look up for `name`: in a held directory its last component only.
const char* NameIn(DirHandle dir, const char* name) {
    const char* separator = dir == nullptr ? nullptr : FindLastPathSeparator(name);
    return separator == nullptr ? name : separator + 1;
}

// Whether `name` in `dir` is still the symbolic link `link` and leads to `opened`.
bool LinkLeadsTo(int dir, const char* name, const struct stat& link, const struct stat& opened) {
    struct stat again;
    struct stat target;
    return fstatat(dir, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(again, link) &&
           fstatat(dir, name, &target, 0) == 0 && SameFile(target, opened);
}

// Opens `name` in `dir`. A symbolic link as `name` is followed when `refuseForeign` is
// off, or when a trusted account owns it and, after the open, the name is still that link
// and leads to what was opened; `*followed` tells whether one was. With `refuseForeign`
// a regular file with more than one hard link is refused too. `*opened` is what was opened.
int OpenChecked(int dir, const char* name, int flags, bool refuseForeign, bool* followed,
                struct stat* opened) {
    flags |= O_CLOEXEC;
    // Without a link in the way nothing is followed, so that a second opening of the same
    // file (OpenLocked's, for a special file) follows nothing either.
    *followed = false;
    int fd = Retry([&] { return openat(dir, name, flags | O_NOFOLLOW, 0644); });
    struct stat link;
    // A link answers ELOOP, or ENOTDIR where a directory is asked for.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        if (fstatat(dir, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
            (refuseForeign && !TrustedOwner(link.st_uid))) {
            return -1;
        }
        *followed = true;
        fd = Retry([&] { return openat(dir, name, flags, 0644); });
    }
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, opened) != 0 ||
        (refuseForeign && ((*followed && !LinkLeadsTo(dir, name, link, *opened)) ||
                           (S_ISREG(opened->st_mode) && opened->st_nlink > 1)))) {
        close(fd);
        return -1;
    }
    return fd;
}

// `*stream`: what was opened is no file on disk.
int OpenLocked(DirHandle dir, const char* fullName, int flags, bool truncate, bool refuseForeign,
               bool* stream) {
    const int at = DirDescriptor(dir);
    const char* name = NameIn(dir, fullName);
    // Never waits: a pipe opened for reading and writing would be its own reader, and its
    // writes would block once its buffer filled.
    bool followed = false;
    struct stat first;
    const int fd =
        OpenChecked(at, name, flags | O_RDWR | O_NONBLOCK, refuseForeign, &followed, &first);
    if (fd < 0) {
        return -1;
    }
    *stream = !S_ISREG(first.st_mode);
    if (*stream) {
        // A pipe, a device or a terminal: written to only, with no writer lock (there is no
        // content to protect, and /dev/null serves every program at once). A pipe that
        // nobody reads fails to open here. The name is looked up as the first opening
        // found it, following a link only where that one did: another file swapped in
        // meanwhile (a device whose opening does something) is never opened.
        close(fd);
        const int out = Retry([&] {
            return openat(at, name,
                          O_WRONLY | O_NONBLOCK | O_CLOEXEC | (followed ? 0 : O_NOFOLLOW));
        });
        struct stat opened;
        if (out >= 0 && (fstat(out, &opened) != 0 || !SameFile(opened, first))) {
            close(out);
            return -1;
        }
        return out;
    }
    int rc = Retry([&] { return flock(fd, LOCK_EX | LOCK_NB); });
    // Truncating only once the lock is held keeps a file that another writer holds intact.
    if (rc == 0 && truncate) {
        rc = Retry([&] { return ftruncate(fd, 0); });
    }
    if (rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Writes all bytes through `write(bytes, count, stored)`, which stores some of the `count`
// bytes at `bytes`, `stored` bytes into the data; false when it fails or stores nothing.
// `*done` (optional) is what was stored in all.
template <typename Write>
bool WriteAll(const void* data, size_t size, Write write, size_t* done = nullptr) {
    const char* bytes = static_cast<const char*>(data);
    size_t stored = 0;
    bool ok = true;
    while (ok && stored < size) {
        const ssize_t n = Retry([&] { return write(bytes + stored, size - stored, stored); });
        ok = n > 0;
        stored += ok ? static_cast<size_t>(n) : 0;
    }
    if (done != nullptr) {
        *done = stored;
    }
    return ok;
}

}  // namespace

const bool kOthersChangeOpenFiles = true;

bool NativeFileOpenExisting(DirHandle dir, const char* name, FileHandle* file, bool refuseForeign) {
    bool stream = false;
    int fd = OpenLocked(dir, name, 0, false, refuseForeign, &stream);
    *file = fd < 0 ? nullptr : Handle(fd, stream);
    return fd >= 0;
}

bool NativeFileCreateAlways(DirHandle dir, const char* name, FileHandle* file, bool refuseForeign) {
    bool stream = false;
    int fd = OpenLocked(dir, name, O_CREAT, true, refuseForeign, &stream);
    *file = fd < 0 ? nullptr : Handle(fd, stream);
    return fd >= 0;
}

bool NativeFileCreateLike(const char* name, FileHandle model, FileHandle* file) {
    *file = nullptr;
    struct stat like;
    if (fstat(Descriptor(model), &like) != 0) {
        return false;
    }
    // Owner-only until the model's bits are set: nobody else opens it in between.
    const int fd = Retry(
        [&] { return open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600); });
    if (fd < 0) {
        return false;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1 ||
        Retry([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        close(fd);  // another writer's, or not a plain file of its own: left as it is
        return false;
    }
    if (Retry([&] { return ftruncate(fd, 0); }) != 0 ||
        fchmod(fd, like.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) {
        unlink(name);  // ours, under our lock
        close(fd);
        return false;
    }
    *file = Handle(fd, false);  // a regular file, checked above
    return true;
}

bool NativeFileReadAt(FileHandle file, void* buffer, size_t size, long long offset, size_t* done) {
    const ssize_t n =
        Retry([&] { return pread(Descriptor(file), buffer, size, static_cast<off_t>(offset)); });
    *done = n < 0 ? 0 : static_cast<size_t>(n);
    return n >= 0;
}

bool NativeFileWriteAt(FileHandle file, const void* data, size_t size, long long offset,
                       size_t* stored) {
    const int fd = Descriptor(file);
    return WriteAll(
        data, size,
        [fd, offset](const char* bytes, size_t count, size_t done) {
            return pwrite(fd, bytes, count,
                          static_cast<off_t>(offset + static_cast<long long>(done)));
        },
        stored);
}

void NativeFileAppendOnly(FileHandle* file) {
    const int fd = Descriptor(*file);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_APPEND) == 0) {
        *file = reinterpret_cast<FileHandle>(reinterpret_cast<intptr_t>(*file) | kAppendTag);
    }
}

bool NativeFileAppend(FileHandle file, const void* data, size_t size, size_t* stored) {
    const int fd = Descriptor(file);
    const auto plain = [fd](const char* bytes, size_t count, size_t) {
        return write(fd, bytes, count);
    };
    if (IsStream(file)) {
        // A pipe or a socket may have lost its reader. Nothing to seek: written in order.
        const NoSigpipe noSigpipe;
        return WriteAll(data, size, plain, stored);
    }
    if (InAppendMode(file)) {
        // Each write goes at the end as it is at that moment.
        return WriteAll(data, size, plain, stored);
    }
    return WriteAll(
        data, size,
        [fd](const char* bytes, size_t count, size_t) {
#if defined(RWF_APPEND)
            // At the end as it is at this moment, in the same call: a file that another program
            // cut short is continued at its new end, with no hole before the line.
            struct iovec piece = {const_cast<char*>(bytes), count};
            const ssize_t n = pwritev2(fd, &piece, 1, -1, RWF_APPEND);
            if (n >= 0 || (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)) {
                return n;
            }
#endif
            // Kernels without per-call append: the end is looked up just before the write.
            lseek(fd, 0, SEEK_END);
            return write(fd, bytes, count);
        },
        stored);
}

bool NativeFileSize(FileHandle file, long long* size) {
    struct stat st;
    if (fstat(Descriptor(file), &st) != 0) {
        return false;
    }
    *size = static_cast<long long>(st.st_size);
    return true;
}

bool NativeFileTruncate(FileHandle file, long long size) {
    return Retry([&] { return ftruncate(Descriptor(file), static_cast<off_t>(size)); }) == 0;
}

bool NativeFilePunchHole(FileHandle file, long long offset, long long size) {
#if defined(FALLOC_FL_PUNCH_HOLE)
    // No space needed, as on a full disk, and no write that O_APPEND would move.
    return Retry([&] {
               return fallocate(Descriptor(file), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                static_cast<off_t>(offset), static_cast<off_t>(size));
           }) == 0;
#else
    (void)file;
    (void)offset;
    (void)size;
    return false;
#endif
}

bool NativeFileOverwrite(FileHandle file, const void* data, size_t size, long long offset) {
    // In append mode a positioned write would go to the end: the mode is off for the while.
    const int fd = Descriptor(file);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (InAppendMode(file) && fcntl(fd, F_SETFL, flags & ~O_APPEND) != 0)) {
        return false;
    }
    const bool written = NativeFileWriteAt(file, data, size, offset, nullptr);
    if (InAppendMode(file)) {
        fcntl(fd, F_SETFL, flags);
    }
    return written;
}

void SetSystemError(testing::Error error) {
    errno = error == testing::Error::kNoSpace ? ENOSPC : EIO;
}

bool NativeFileIsRegular(FileHandle file) {
    // What was opened was looked at then: a descriptor's kind of file never changes.
    return file != nullptr && !IsStream(file);
}

bool NativeFileIsAtPath(DirHandle dir, FileHandle file, const char* name) {
    struct stat held;
    struct stat named;
    if (fstat(Descriptor(file), &held) != 0) {
        return true;  // nothing to compare: keep the file
    }
    // A link as the name is followed, as the opening followed it: what counts is the file
    // the name leads to.
    return fstatat(DirDescriptor(dir), NameIn(dir, name), &named, 0) == 0 && SameFile(named, held);
}

long long NativeFileDataFrom(FileHandle file, long long from) {
#if defined(SEEK_DATA)
    const off_t data = lseek(Descriptor(file), static_cast<off_t>(from), SEEK_DATA);
    return data < 0 ? from : static_cast<long long>(data);
#else
    (void)file;
    return from;
#endif
}

bool NativeFileClose(FileHandle file) {
    // POSIX releases the descriptor even when close reports EINTR or EIO, so keeping the
    // handle for another try would later write through a descriptor reused by someone
    // else. Only a descriptor that was never valid fails.
    return close(Descriptor(file)) == 0 || errno != EBADF;
}

bool NativeFileSync(FileHandle file) {
    // A pipe or a device answers EINVAL: it has no stable storage of its own.
    return Retry([&] { return fdatasync(Descriptor(file)); }) == 0 || errno == EINVAL;
}

namespace {

// A directory of a file system without stable storage of its own (/proc, where a device's
// name can lie) answers EINVAL, as a pipe does: there is nothing to reach.
bool SyncDirectoryDescriptor(int fd) {
    return Retry([&] { return fsync(fd); }) == 0 || errno == EINVAL;
}

bool SyncDescriptor(int fd) {
    const bool synced = SyncDirectoryDescriptor(fd);
    close(fd);
    return synced;
}

}  // namespace

bool NativeSyncDirectory(DirHandle dir, const char* path) {
    if (dir != nullptr) {
        return SyncDirectoryDescriptor(DirDescriptor(dir));
    }
    const int fd = Retry([&] { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return fd >= 0 && SyncDescriptor(fd);
}

bool NativeSyncParentDirectory(DirHandle dir, const char* path) {
    // ".." of the held directory is where its entry is now, whatever the path says.
    const char* parent = "..";
    char named[PATH_MAX];
    if (dir == nullptr) {
        const int length = snprintf(named, sizeof named, "%s/..", path);
        if (length < 0 || static_cast<size_t>(length) >= sizeof named) {
            return false;
        }
        parent = named;
    }
    const int fd = Retry(
        [&] { return openat(DirDescriptor(dir), parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return fd >= 0 && SyncDescriptor(fd);
}

bool PathExists(const char* path) {
    return access(path, F_OK) == 0;
}

bool ExistsIn(DirHandle dir, const char* name) {
    struct stat info;
    return fstatat(DirDescriptor(dir), NameIn(dir, name), &info, 0) == 0;
}

bool NativeMakeDirectory(const char* path) {
    return mkdir(path, 0755) == 0;
}

bool NativeDirectoryOpen(const char* path, DirHandle* dir, bool refuseForeign) {
    bool followed = false;
    struct stat opened;
    const int fd =
        OpenChecked(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, refuseForeign, &followed, &opened);
    *dir = fd < 0 ? nullptr : reinterpret_cast<DirHandle>(static_cast<intptr_t>(fd) + 1);
    return fd >= 0;
}

void DirectoryClose(DirHandle dir) {
    if (dir != nullptr) {
        close(DirDescriptor(dir));
    }
}

bool DirectoryRemoved(DirHandle dir, const char*) {
    struct stat info;
    return dir != nullptr && fstat(DirDescriptor(dir), &info) == 0 && info.st_nlink == 0;
}

size_t DirectoryPartLength(const char* path) {
    const char* separator = FindLastPathSeparator(path);
    return separator == nullptr ? 0 : static_cast<size_t>(separator - path) + 1;
}

bool IsRootPart(const char* part, size_t length) {
    // A root is a part of separators only.
    for (size_t i = 0; i < length; ++i) {
        if (part[i] != '/') {
            return false;
        }
    }
    return true;
}

struct DirEntry {
    int dir;
    const char* name;
};

bool NativeListDirectory(DirHandle dir, const char* path, DirectoryVisitor visit, void* context) {
    // A held directory is read through a description of its own, so that reading it
    // never moves another's position.
    const int fd = Retry([&] {
        return openat(DirDescriptor(dir), dir != nullptr ? "." : path,
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    DIR* stream = fd < 0 ? nullptr : fdopendir(fd);
    if (stream == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    errno = 0;
    for (const dirent* entry; (entry = readdir(stream)) != nullptr; errno = 0) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
            visit(context, name, DirEntry{dirfd(stream), name});
        }
    }
    const bool complete = errno == 0;
    closedir(stream);
    return complete;
}

bool RegularFileSize(const DirEntry& entry, long long* size) {
    // Relative to the open directory: no walk of the whole path per name.
    struct stat info;
    if (fstatat(entry.dir, entry.name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    *size = static_cast<long long>(info.st_size);
    return true;
}

bool NativeFileRemove(DirHandle dir, const char* name) {
    return unlinkat(DirDescriptor(dir), NameIn(dir, name), 0) == 0;
}

bool NativeFileRemoveUnheld(const char* path) {
    // Whoever writes the file holds its writer lock: taken here, nobody does, and nobody
    // can start before the name is gone (an opening that follows makes a new file).
    const int fd =
        Retry([&] { return open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        return errno == ELOOP && unlink(path) == 0;  // a link holds no lock: only it goes
    }
    const bool removed =
        Retry([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0 && unlink(path) == 0;
    close(fd);
    return removed;
}

bool NativeFileRename(const char* from, const char* to) {
    return rename(from, to) == 0;
}

bool NativeFreeSpace(const char* directory, unsigned long long* bytes) {
    struct statvfs info;
    if (Retry([&] { return statvfs(directory, &info); }) != 0) {
        return false;
    }
    *bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    return true;
}

bool SameNameBytes(const char* a, const char* b, size_t count) {
    return memcmp(a, b, count) == 0;
}

namespace {

// The local time of the last second read, for every thread: localtime_r costs more than
// the rest of a line's own code, and is worked out once a second (a zone that the host
// changes applies from the next second). A sequence lock: odd while a reader that missed
// stores a newer second; readers that see it change work the time out themselves.
struct LocalSecond {
    std::atomic<unsigned> sequence{0};
    std::atomic<long long> second{-1};
    std::atomic<unsigned long long> fields{0};
};
LocalSecond g_LocalSecond;

unsigned long long PackLocal(const struct tm& local) {
    return static_cast<unsigned long long>(local.tm_year + 1900) << 48 |
           static_cast<unsigned long long>(local.tm_mon + 1) << 40 |
           static_cast<unsigned long long>(local.tm_wday) << 32 |
           static_cast<unsigned long long>(local.tm_mday) << 24 |
           static_cast<unsigned long long>(local.tm_hour) << 16 |
           static_cast<unsigned long long>(local.tm_min) << 8 |
           static_cast<unsigned long long>(local.tm_sec);
}

unsigned short Field(unsigned long long fields, int shift, unsigned long long mask) {
    return static_cast<unsigned short>(fields >> shift & mask);
}

}  // namespace

void ReadSystemLocalTime(SYSTEMTIME* time) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const long long second = now.tv_sec;
    LocalSecond& cache = g_LocalSecond;
    // Acquire loads throughout (no fence, which ThreadSanitizer does not model): the second
    // look at the sequence cannot move before the fields, and fields stored by a newer
    // writer make its odd sequence visible to that look.
    const unsigned sequence = cache.sequence.load(std::memory_order_acquire);
    const bool cached = cache.second.load(std::memory_order_acquire) == second;
    unsigned long long fields = cache.fields.load(std::memory_order_acquire);
    if (!cached || (sequence & 1) != 0 ||
        cache.sequence.load(std::memory_order_relaxed) != sequence) {
        struct tm local;
        localtime_r(&now.tv_sec, &local);
        fields = PackLocal(local);
        unsigned expected = sequence & ~1u;
        if (cache.sequence.compare_exchange_strong(expected, expected + 1,
                                                   std::memory_order_acquire)) {
            cache.second.store(second, std::memory_order_release);
            cache.fields.store(fields, std::memory_order_release);
            cache.sequence.store(expected + 2, std::memory_order_release);
        }
    }
    time->wYear = Field(fields, 48, 0xFFFF);
    time->wMonth = Field(fields, 40, 0xFF);
    time->wDayOfWeek = Field(fields, 32, 0xFF);
    time->wDay = Field(fields, 24, 0xFF);
    time->wHour = Field(fields, 16, 0xFF);
    time->wMinute = Field(fields, 8, 0xFF);
    time->wSecond = Field(fields, 0, 0xFF);
    time->wMilliseconds = static_cast<unsigned short>(now.tv_nsec / 1000000);
}

void ConsoleWriteLine(const char* text, size_t size) {
    // Standard output may be a pipe that nobody reads any more.
    const NoSigpipe noSigpipe;
    // One line at a time among the threads that echo, and among the host's own output.
    flockfile(stdout);
    fwrite_unlocked(text, 1, size, stdout);
    fputc_unlocked('\n', stdout);
    fflush_unlocked(stdout);
    funlockfile(stdout);
}

// ---- Multibyte helpers ---------------------------------------------------------------

namespace {

enum class CodePageKind { kSingleByte, kDoubleByte, kUtf8 };

std::atomic<unsigned int> g_CodePageOverride{0};

bool IsGbCodeset(const char* codeset) {
    return strncasecmp(codeset, "GB", 2) == 0 || strcasecmp(codeset, "EUC-CN") == 0;
}

CodePageKind KindOfCodeset(const char* codeset) {
    if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0) {
        return CodePageKind::kUtf8;
    }
    if (IsGbCodeset(codeset) || strcasecmp(codeset, "BIG5") == 0 ||
        strcasecmp(codeset, "BIG5-HKSCS") == 0) {
        return CodePageKind::kDoubleByte;
    }
    return CodePageKind::kSingleByte;
}

CodePageKind CurrentKind() {
    switch (g_CodePageOverride.load(std::memory_order_relaxed)) {
        case 936:
            return CodePageKind::kDoubleByte;
        case 65001:
            return CodePageKind::kUtf8;
        case 0:
            return KindOfCodeset(nl_langinfo(CODESET));
        default:
            return CodePageKind::kSingleByte;
    }
}

}  // namespace

Charset HostCharset() {
    switch (g_CodePageOverride.load(std::memory_order_relaxed)) {
        case 936:
            return Charset::kGb;
        case 0:
            return IsGbCodeset(nl_langinfo(CODESET)) ? Charset::kGb : Charset::kUtf8;
        default:
            return Charset::kUtf8;
    }
}

size_t CharLength(const char* text) {
    const CodePageKind kind = CurrentKind();
    const unsigned char lead = static_cast<unsigned char>(*text);
    size_t length = 1;
    if (kind == CodePageKind::kDoubleByte && lead >= 0x81 && lead <= 0xFE) {
        length = 2;
    } else if (kind == CodePageKind::kUtf8 && lead >= 0xC0) {
        length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    }
    for (size_t i = 1; i < length; ++i) {
        if (text[i] == '\0') {
            return i;
        }
    }
    return length;
}

const char* FindLastPathSeparator(const char* path) {
    return MbsFindLast(path, '/');
}

// ---- Waiting ---------------------------------------------------------------------------

void WaitWhile(std::atomic<uint32_t>* word, uint32_t value) {
    // The futex compares the word itself: a change between the caller's look and the
    // sleep makes it return at once.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
}

void WakeOne(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

void WakeSleepers(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}

uintptr_t ThisThreadId() {
    return static_cast<uintptr_t>(pthread_self());
}

void CpuRelax() {
    LOGTRACE_CPU_PAUSE();
}

namespace testing {

void SetCodePage(unsigned int codePage) {
    g_CodePageOverride.store(codePage, std::memory_order_relaxed);
}

}  // namespace testing

}  // namespace os
}  // namespace logtrace

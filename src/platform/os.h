// The OS layer: the only way the loggers reach files, the clock, the console and the
// process's multibyte code page. One backend per platform implements it.
#ifndef LOGTRACE_PLATFORM_OS_H
#define LOGTRACE_PLATFORM_OS_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "logtrace_os.h"

#if defined(_WIN32)
#include "platform/win32.h"  // completes SYSTEMTIME
#endif

namespace logtrace {
namespace os {

// The directory of a logger's files. Opened once, at the first opening of the logger's
// path; every later opening, creation, check and removal looks up only the file's own
// name in it (POSIX: relative to a descriptor, closed on exec), so that no directory on
// the way is looked up again: one that another account swaps for a link, or the host's
// chdir, changes nothing. `refuseForeign`: a symbolic link as the directory's own name is
// followed only when this process's effective user or root owns it; otherwise every
// link on the way is followed (the first opening, as the administrator set them up).
// False when the directory cannot be opened. On Windows, where a directory holding an
// open file cannot be replaced, nothing is held (a placeholder, no system call) and
// the calls go by the whole names.
bool DirectoryOpen(const char* path, DirHandle* dir, bool refuseForeign);
void DirectoryClose(DirHandle dir);
// True when the held directory (named `path`) has been removed: no file can be made in it
// again. On Windows, where nothing is held, true while no directory of that name exists.
bool DirectoryRemoved(DirHandle dir, const char* path);

// The file calls below that take a directory look up the last component of `name` in
// it, following no link on the way; with no directory (null) they take `name` as the
// system does, relative to the working directory. On Windows `name` is always taken
// whole.
//
// Opens an existing file for reading and writing. Other handles may read it meanwhile,
// but no other writer (in this or another process) can open it until it is closed.
// False when it does not exist or another writer holds it. A pipe, a device or another
// special file is opened for writing only and never waited on: a pipe that nobody reads
// fails to open, and a write that would wait fails.
//
// With `refuseForeign` (POSIX; Windows keeps a file in place while it is open), the name
// must not be a symbolic link that another account than this process's effective user or
// root owns, nor a regular file with more than one hard link: another account that can
// write the directory would otherwise make the logger write, or empty, a file of its
// choosing. What was opened is checked, not the name beforehand: no race.
bool FileOpenExisting(DirHandle dir, const char* name, FileHandle* file, bool refuseForeign);
inline bool FileOpenExisting(const char* name, FileHandle* file, bool refuseForeign = false) {
    return FileOpenExisting(nullptr, name, file, refuseForeign);
}
// Creates the file, replacing any file of that name, with the same sharing. A file that
// another writer holds, or that `refuseForeign` refuses, is left untouched and the call
// fails.
bool FileCreateAlways(DirHandle dir, const char* name, FileHandle* file, bool refuseForeign);
inline bool FileCreateAlways(const char* name, FileHandle* file, bool refuseForeign = false) {
    return FileCreateAlways(nullptr, name, file, refuseForeign);
}
// Creates the file as FileCreateAlways does (never through a link, never taking it from
// another writer), for a copy of `model`: on POSIX with `model`'s permission bits (and
// none wider in between), on Windows with the directory's.
bool FileCreateLike(const char* name, FileHandle model, FileHandle* file);
// Reads up to `size` bytes at `offset`; `*done` is the count read (0 at the end).
bool FileReadAt(FileHandle file, void* buffer, size_t size, long long offset, size_t* done);
// A handle is written either at offsets or at its end, not both: on Windows the appends
// go to the handle's file pointer, which positioned writes move.
// Declares that the handle is written at its end only from now on (POSIX: in append
// mode, so that each append is one plain write; the handle's value changes).
void FileAppendOnly(FileHandle* file);
// Writes all `size` bytes at `offset`, or fails; `*stored` (when given) is how many of
// them reached the file either way.
bool FileWriteAt(FileHandle file, const void* data, size_t size, long long offset,
                 size_t* stored = nullptr);
// Writes all `size` bytes at the end of the file as it is at that moment (also when
// another program has just made it shorter), or fails; `*stored` is how many of them
// reached the file either way.
bool FileAppend(FileHandle file, const void* data, size_t size, size_t* stored);
bool FileSize(FileHandle file, long long* size);
// Cuts the file back to `size` bytes.
bool FileTruncate(FileHandle file, long long size);
// Makes `size` bytes at `offset` read as NUL bytes, in a handle of either kind (appends
// still go at the end): what a failed write left and could not cut away is marked so,
// since no log holds a NUL, for readers to pass over and the next opening to cut away.
bool FileZeroRange(FileHandle file, long long offset, long long size);
// True for a file on disk; false for a pipe, a device or a terminal, which can be neither
// read back nor written at an offset.
bool FileIsRegular(FileHandle file);
// True when the file is now shorter than `size` bytes: another program cut it. Where no
// other program can change a file held open (Windows), false without a system call.
bool FileShrunkBelow(FileHandle file, long long size);
// True when the byte at `offset` reads as NUL: another program cut the file short and a
// later write went in behind the cut, leaving a hole. Where no other program can cut a
// file held open (Windows), false without a system call.
bool FileZeroAt(FileHandle file, long long offset);
// The first offset from `from` on that may hold written bytes: past a hole where the
// system tells where holes end, else `from` itself.
long long FileDataFrom(FileHandle file, long long from);
// False when `name` (in `dir`) now leads to another file than the one held, or to none:
// another program renamed or removed it. Where a file held open can be neither renamed
// nor removed (Windows), true without a system call.
bool FileIsAtPath(DirHandle dir, FileHandle file, const char* name);
inline bool FileIsAtPath(FileHandle file, const char* name) {
    return FileIsAtPath(nullptr, file, name);
}
// Puts what was written to the file on stable storage (fdatasync, FlushFileBuffers). True
// for a pipe or a device, which have none to reach.
bool FileSync(FileHandle file);
// Puts the entries of the held directory (`path` names it, for a directory not held)
// on stable storage, so that a file just created in it survives a power loss. Nothing on
// Windows, whose file systems journal their entries.
bool SyncDirectory(DirHandle dir, const char* path);
inline bool SyncDirectory(const char* path) {
    return SyncDirectory(nullptr, path);
}
// The same for the directory that holds the held one (its ".."): a directory just
// created survives a power loss once its own entry does.
bool SyncParentDirectory(DirHandle dir, const char* path);
// Releases the handle. False only when the handle is still valid and must be kept.
bool FileClose(FileHandle file);

// Why the calling thread's last file call failed: what the call did ("opening",
// "writing", "syncing" ...) and the system's error code (errno on POSIX, GetLastError on
// Windows). Kept per thread, so that a logger reads what its own calls met.
struct CallFailure {
    const char* what;  // null: no file call failed since ForgetCallFailure
    int code;
};
void ForgetCallFailure();
CallFailure LastCallFailure();

// Failures that the loggers find themselves, each with the nearest system error code of
// the platform, so that a host reads every failure's code the same way.
enum class Refusal {
    kNameTooLong,     // a path or a file name does not fit its buffer
    kFileTooLarge,    // the hard limit is reached
    kMessageTooLong,  // the message does not fit the longest line
    kNoName,          // no naming mode or no path: no file to write
    kClosed,          // the logger is destroyed
    kNotOurs,         // the file is another program's document
    kRecordTooLong,   // a record does not fit the buffer it is composed in
    kBadArgument,     // a C call's argument that the class's type cannot hold
    kUnexplained      // a failure that no system call explains (an I/O error)
};
int RefusalCode(Refusal refusal);
// The system's text for an error code, cut to fit and always terminated.
void ErrorText(int code, char* text, size_t size);

// A call in a lock's queue. A call that only needs the lock has no work; one whose work
// another holder may carry out points at it, and finds its result there when it returns.
struct Waiter {
    std::atomic<Waiter*> next{nullptr};
    std::atomic<uint32_t> state{0};
    void* work = nullptr;
};

// About 5 us: how long a holder, in all of its turn, waits for calls to queue behind it
// while it has carried out fewer than the turn before. The calls of a turn return
// together and come back within a few microseconds (a message formatted): without the
// wait the first of them would write its record alone and the others queue behind that
// write, a write for one record in every other turn. Where fewer come back, the next
// turn expects fewer: a wait that found nobody is not repeated. (At 8 threads, waiting
// up to 2 us for as many calls as the turn before made 1.14x the throughput of waiting
// for the first call only; up to 5 us another 1.11x; 10 and 25 us no more.)
constexpr int kCompanySpins = 160;

// Holds off the calling thread's cancellation (pthread_cancel) while it lives: a call
// that waits for or holds a logger's lock is never ended half-way, with the lock held or
// half a record written. A cancellation requested meanwhile takes effect at the thread's
// next cancellation point after the call. Nothing on Windows.
class CancelGuard {
  public:
    CancelGuard();
    ~CancelGuard();
    CancelGuard(const CancelGuard&) = delete;
    CancelGuard& operator=(const CancelGuard&) = delete;

  private:
    int m_Previous;
};

// Holds the registry of the loggers that take part in forks (one thread at a time): no
// fork begins while it lives, and none is under way when it is taken, so what it makes is
// whole in every child. On POSIX the thread that holds it may take it again (a logger made
// under it registers under it).
class RegistryHold {
  public:
    RegistryHold();
    ~RegistryHold();
    RegistryHold(const RegistryHold&) = delete;
    RegistryHold& operator=(const RegistryHold&) = delete;
};

// True once the process ends with its other threads stopped wherever they were, inside a
// call too (Windows: after ExitProcess, while the DLLs are told of the end): a lock they
// held stays held, and a record they were composing is not whole. False on POSIX, where
// exit runs the destructors while the other threads still run.
bool ProcessEnding();

bool PathExists(const char* path);
// Whether `name` (in `dir`, as the file calls find it) names something, following links.
bool ExistsIn(DirHandle dir, const char* name);
// Creates one directory level; the parent must exist.
bool MakeDirectory(const char* path);

// How the system splits a path: the bytes before its last component (up to and with its
// last separator; on Windows also a drive's colon: "C:app_" has "C:"), 0 when it has none.
size_t DirectoryPartLength(const char* path);
// The directory that the first `length` bytes of `path` (a directory part) stand for, as
// the system names it: "." for none; a root ("/"; on Windows "\", "C:\", a share's
// "\\server\share\") and a drive's current directory ("C:") as they stand, so that a
// name can follow them; any other without its last separator. `*makeable` is false for
// ".", a root and a drive, which are never created. False when it does not fit.
bool DirectoryOfPart(const char* path, size_t length, char* out, size_t size, bool* makeable);

// An entry of a directory being listed, valid during the visit.
struct DirEntry;
// Calls `visit` with the name of every entry of the directory but "." and "..", in no
// particular order: of the held directory, or of the one `path` names when none is held
// (on Windows always `path`). False when the directory cannot be read.
typedef void (*DirectoryVisitor)(void* context, const char* name, const DirEntry& entry);
bool ListDirectory(DirHandle dir, const char* path, DirectoryVisitor visit, void* context);
// The size of the entry when it is a regular file. False for anything else: a directory,
// a device, or a symbolic link (which is not followed).
bool RegularFileSize(const DirEntry& entry, long long* size);
// Removes the file `name` (in `dir`). False when it stays (no permission; on Windows,
// another process holds it open).
bool FileRemove(DirHandle dir, const char* name);
inline bool FileRemove(const char* path) {
    return FileRemove(nullptr, path);
}
// Removes the file at `path` unless a writer (of this or another process) holds it open:
// a temporary file that another compression is still writing stays. False when it stays.
bool FileRemoveUnheld(const char* path);
// Removes the file that `file` holds open at `path`, and releases the handle either way.
// On POSIX the name goes while the handle still holds the writer lock, so that no writer
// opens it in between; on Windows, where a file held open cannot be removed, the handle
// goes first, and a writer that opens the file meanwhile keeps it. False when it stays.
bool FileRemoveOpen(FileHandle file, const char* path);
// Renames `from` to `to` in the same directory, replacing a file of that name at once (no
// moment without one). False when it fails; then both names are as they were.
bool FileRename(const char* from, const char* to);
// The bytes that this process may still write on the file system of `directory`.
bool FreeSpace(const char* directory, unsigned long long* bytes);

// Whether `count` bytes of two names are the same name to the file system: on Windows
// ASCII letters compare without regard to case.
bool SameNameBytes(const char* a, const char* b, size_t count);

// A thread of the library's own (the compression of old periods).
struct ThreadObject;
typedef ThreadObject* ThreadHandle;
// Starts `run(context)` on a new thread at the platform's low priority (POSIX: nice 19
// and the lowest best-effort I/O priority; Windows: background mode), with every signal
// blocked and cancellation off. On Windows the thread keeps the library loaded until it
// ends. False when no thread could be started.
bool ThreadStart(void (*run)(void* context), void* context, ThreadHandle* thread);
// Waits until the thread has ended and releases it; a thread that ends itself (the last
// unload of the library on its way out) is only released.
void ThreadJoin(ThreadHandle thread);
// Sleeps while `*word` holds `value`, for at most `milliseconds`.
void WaitWhileFor(std::atomic<uint32_t>* word, uint32_t value, unsigned milliseconds);
// Wakes every thread that sleeps on `word` (WaitWhileFor).
void WakeSleepers(std::atomic<uint32_t>* word);
// A number that differs between processes and calls: no secret, a spread in time.
uint32_t SpreadNumber();

// The local time with milliseconds and weekday (or the test clock, when one is set).
void ReadLocalTime(SYSTEMTIME* time);

// Writes bytes and the platform's line end ("\r\n" on Windows, "\n" elsewhere) to the
// process's standard output, flushed.
void ConsoleWriteLine(const char* text, size_t size);

// The character set of the files the loggers write: GB where the host's character set is a
// GB one (a GB locale on POSIX, an ANSI code page other than 65001 on Windows), UTF-8
// elsewhere (the C locale too).
Charset HostCharset();

// Multibyte string helpers in the process's code page: a byte that is the trail byte of
// a double-byte character never matches and is never left behind as half a character.
const char* MbsFind(const char* text, const char* pattern);
const char* MbsFindLast(const char* text, char ch);
// Copies at most `count` bytes of whole characters; pads nothing and adds no terminator.
void MbsCopy(char* dest, const char* src, size_t count);

// The last path separator ('/' on POSIX; '\\' or '/' on Windows), found with the
// multibyte-aware search; null when the path has none.
const char* FindLastPathSeparator(const char* path);

}  // namespace os
}  // namespace logtrace

#endif  // LOGTRACE_PLATFORM_OS_H

// What each backend supplies to the shared part of the OS layer (os_common.cpp).
#ifndef LOGTRACE_PLATFORM_OS_BACKEND_H
#define LOGTRACE_PLATFORM_OS_BACKEND_H

#include "platform/os.h"
#include "platform/os_testing.h"

namespace logtrace {
namespace os {

// The file calls, under the fault seam of os_common.cpp; same contracts as in os.h.
bool NativeDirectoryOpen(const char* path, DirHandle* dir, bool refuseForeign);
bool NativeMakeDirectory(const char* path);
bool NativeListDirectory(DirHandle dir, const char* path, DirectoryVisitor visit, void* context);
bool NativeFileOpenExisting(DirHandle dir, const char* name, FileHandle* file, bool refuseForeign);
bool NativeFileCreateAlways(DirHandle dir, const char* name, FileHandle* file, bool refuseForeign);
bool NativeFileCreateLike(const char* name, FileHandle model, FileHandle* file);
bool NativeFileReadAt(FileHandle file, void* buffer, size_t size, long long offset, size_t* done);
bool NativeFileWriteAt(FileHandle file, const void* data, size_t size, long long offset,
                       size_t* stored);
bool NativeFileAppend(FileHandle file, const void* data, size_t size, size_t* stored);
bool NativeFileSize(FileHandle file, long long* size);
bool NativeFileTruncate(FileHandle file, long long size);
// Makes the range read as zeros without writing them, where the system can (false: not
// done); writes at an offset in a handle of either kind.
bool NativeFilePunchHole(FileHandle file, long long offset, long long size);
bool NativeFileOverwrite(FileHandle file, const void* data, size_t size, long long offset);
void NativeFileAppendOnly(FileHandle* file);
bool NativeFileIsRegular(FileHandle file);
bool NativeFileIsAtPath(DirHandle dir, FileHandle file, const char* name);
long long NativeFileDataFrom(FileHandle file, long long from);

// True where other programs can cut, rename or remove a file that a logger holds open.
extern const bool kOthersChangeOpenFiles;
bool NativeFileClose(FileHandle file);
bool NativeFileSync(FileHandle file);
bool NativeSyncDirectory(DirHandle dir, const char* path);
bool NativeSyncParentDirectory(DirHandle dir, const char* path);
bool NativeFileRemove(DirHandle dir, const char* name);
bool NativeFileRemoveUnheld(const char* path);
bool NativeFileRename(const char* from, const char* to);
bool NativeFreeSpace(const char* directory, unsigned long long* bytes);
bool NativeThreadStart(void (*run)(void*), void* context, ThreadHandle* thread);
// What differs between processes and moments: the clock's finest digits and the process.
uint64_t NativeSpreadSeed();

// The system's error code of the call that just failed (errno, GetLastError).
int NativeLastError();
// The code of a device that failed (EIO, ERROR_IO_DEVICE): what the fault seam's failures
// report, and a failure that left no code of its own.
int NativeInjectedError();
// The system's text for an error code, terminated: in `buffer` (of `size` bytes, 256 or
// more) or in the system's own storage.
const char* NativeErrorText(int code, char* buffer, size_t size);
// Makes the calling thread's system error (errno, the last error) the one given, as a
// failed call of the fault seam leaves it.
void SetSystemError(testing::Error error);

// The local clock; the test clock of os_common.cpp sits above it.
void ReadSystemLocalTime(SYSTEMTIME* time);

// Sleeps while `*word` holds `value` (it may also return early, for no reason).
void WaitWhile(std::atomic<uint32_t>* word, uint32_t value);
// Wakes a thread that sleeps on `word`, if there is one; any address is safe to pass.
void WakeOne(std::atomic<uint32_t>* word);
// The calling thread's identity: never 0, and cheap to read (no thread-local lookup).
uintptr_t ThisThreadId();
// One pause of a spinning wait.
void CpuRelax();
// True when this is the child of a fork whose library part of the child's handlers has not
// run yet (a host's child handler that came first calls a logger, or makes one): that
// part is carried out now, every lock is free, and the thread goes on as any call in the
// child. False otherwise (always on Windows). A system call only while a fork is under way.
bool SettleForkInChild();

// Whether a directory part (of one byte or more, see DirectoryPartLength) is a root that a
// name follows directly, as the system names it.
bool IsRootPart(const char* part, size_t length);

// Length in bytes of the character that starts at `text` in the current multibyte code
// page (1 when `*text` is the terminator); never reaches past the terminator.
size_t CharLength(const char* text);

}  // namespace os
}  // namespace logtrace

#endif  // LOGTRACE_PLATFORM_OS_BACKEND_H

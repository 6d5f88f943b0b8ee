// What both backends of the OS layer share: the hook of the fault seam over the file
// calls, the settable clock, the multibyte string walks, the directory that a path's
// directory part names, and the error texts cut to fit.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/os.h"
#include "platform/os_backend.h"
#include "platform/os_testing.h"

namespace logtrace {
namespace os {

namespace {

std::atomic<testing::ClockFunction> g_Clock{nullptr};

// The fault seam: a hook that the test programs install; off, it costs one relaxed load
// per call. Its rules and counters live with the tests.
std::atomic<testing::FaultHook> g_FaultHook{nullptr};

// The calling thread's last failed file call (what it was, the system's error code).
thread_local CallFailure t_LastFailure = {nullptr, 0};

const char* WhatFailed(testing::Call call) {
    switch (call) {
        case testing::Call::kOpen:
        case testing::Call::kCreate:
            return "opening";
        case testing::Call::kRead:
            return "reading";
        case testing::Call::kWrite:
            return "writing";
        case testing::Call::kSize:
            return "reading the size of";
        case testing::Call::kTruncate:
            return "cutting back";
        case testing::Call::kClose:
            return "closing";
        case testing::Call::kRemove:
            return "removing";
        case testing::Call::kSync:
            return "syncing";
        case testing::Call::kRename:
            return "renaming";
        case testing::Call::kFreeSpace:
            return "reading the free space of";
        case testing::Call::kThread:
            return "starting a thread for";
        case testing::Call::kOpenDirectory:
            return "opening the directory of";
        case testing::Call::kMakeDirectory:
            return "creating the directory of";
        case testing::Call::kListDirectory:
            return "listing the directory of";
        case testing::Call::kCount:
            break;
    }
    return "calling";
}

// Passes a native call's result on, keeping the system's error code of a failure.
bool Checked(testing::Call call, bool done) {
    if (!done) {
        const int code = NativeLastError();
        t_LastFailure = {WhatFailed(call), code != 0 ? code : NativeInjectedError()};
    }
    return done;
}

// A call that the hook failed leaves `error` as the system's, as a real failure would, and
// is the thread's last failed call.
void Injected(testing::Call call, testing::Error error) {
    SetSystemError(error);
    t_LastFailure = {WhatFailed(call), NativeLastError()};
}

// True when this call is to fail; `*partial` is what a failing write still stores, and
// `*error` the system error the call reports.
bool Ask(testing::Call call, const void* data, size_t size, size_t* partial,
         testing::Error* error) {
    const testing::FaultHook hook = g_FaultHook.load(std::memory_order_acquire);
    return hook != nullptr && hook(call, data, size, partial, error);
}

// True when this call is to fail, with the system error set as the call would leave it.
bool Intercept(testing::Call call, const void* data = nullptr, size_t size = 0) {
    testing::Error error = testing::Error::kIo;
    if (!Ask(call, data, size, nullptr, &error)) {
        return false;
    }
    Injected(call, error);
    return true;
}

// Stores the part of a failing write that the rule lets through, as a disk that fills
// up part-way through a write does. `*stored` is what reached the file.
template <typename Write>
bool FailingWrite(const void* data, size_t size, size_t* stored, Write write) {
    size_t partial = 0;
    testing::Error error = testing::Error::kIo;
    if (!Ask(testing::Call::kWrite, data, size, &partial, &error)) {
        return Checked(testing::Call::kWrite, write(data, size, stored));
    }
    *stored = 0;
    if (partial > 0) {
        write(data, partial, stored);
    }
    Injected(testing::Call::kWrite, error);
    return false;
}

}  // namespace

bool DirectoryOpen(const char* path, DirHandle* dir, bool refuseForeign) {
    if (Intercept(testing::Call::kOpenDirectory, path, strlen(path))) {
        *dir = nullptr;
        return false;
    }
    return Checked(testing::Call::kOpenDirectory, NativeDirectoryOpen(path, dir, refuseForeign));
}

bool MakeDirectory(const char* path) {
    if (Intercept(testing::Call::kMakeDirectory, path, strlen(path))) {
        return false;
    }
    return Checked(testing::Call::kMakeDirectory, NativeMakeDirectory(path));
}

bool ListDirectory(DirHandle dir, const char* path, DirectoryVisitor visit, void* context) {
    if (Intercept(testing::Call::kListDirectory, path, strlen(path))) {
        return false;
    }
    return Checked(testing::Call::kListDirectory, NativeListDirectory(dir, path, visit, context));
}

bool FileOpenExisting(DirHandle dir, const char* name, FileHandle* file, bool refuseForeign) {
    if (Intercept(testing::Call::kOpen)) {
        *file = nullptr;
        return false;
    }
    return Checked(testing::Call::kOpen, NativeFileOpenExisting(dir, name, file, refuseForeign));
}

bool FileCreateAlways(DirHandle dir, const char* name, FileHandle* file, bool refuseForeign) {
    if (Intercept(testing::Call::kCreate)) {
        *file = nullptr;
        return false;
    }
    return Checked(testing::Call::kCreate, NativeFileCreateAlways(dir, name, file, refuseForeign));
}

bool FileCreateLike(const char* name, FileHandle model, FileHandle* file) {
    if (Intercept(testing::Call::kCreate)) {
        *file = nullptr;
        return false;
    }
    return Checked(testing::Call::kCreate, NativeFileCreateLike(name, model, file));
}

bool FileReadAt(FileHandle file, void* buffer, size_t size, long long offset, size_t* done) {
    if (Intercept(testing::Call::kRead)) {
        *done = 0;
        return false;
    }
    return Checked(testing::Call::kRead, NativeFileReadAt(file, buffer, size, offset, done));
}

bool FileWriteAt(FileHandle file, const void* data, size_t size, long long offset, size_t* stored) {
    size_t done = 0;
    const bool written =
        FailingWrite(data, size, &done, [file, offset](const void* bytes, size_t count, size_t* n) {
            return NativeFileWriteAt(file, bytes, count, offset, n);
        });
    if (stored != nullptr) {
        *stored = done;
    }
    return written;
}

bool FileAppend(FileHandle file, const void* data, size_t size, size_t* stored) {
    return FailingWrite(data, size, stored, [file](const void* bytes, size_t count, size_t* done) {
        return NativeFileAppend(file, bytes, count, done);
    });
}

bool FileSize(FileHandle file, long long* size) {
    if (Intercept(testing::Call::kSize)) {
        return false;
    }
    return Checked(testing::Call::kSize, NativeFileSize(file, size));
}

bool FileTruncate(FileHandle file, long long size) {
    if (Intercept(testing::Call::kTruncate)) {
        return false;
    }
    return Checked(testing::Call::kTruncate, NativeFileTruncate(file, size));
}

bool FileZeroRange(FileHandle file, long long offset, long long size) {
    if (Intercept(testing::Call::kWrite)) {
        return false;
    }
    if (NativeFilePunchHole(file, offset, size)) {
        return true;
    }
    static const char kZeros[4096] = {};
    for (long long at = 0; at < size; at += static_cast<long long>(sizeof kZeros)) {
        const size_t chunk = size - at < static_cast<long long>(sizeof kZeros)
                                 ? static_cast<size_t>(size - at)
                                 : sizeof kZeros;
        if (!Checked(testing::Call::kWrite,
                     NativeFileOverwrite(file, kZeros, chunk, offset + at))) {
            return false;
        }
    }
    return true;
}

bool FileSync(FileHandle file) {
    if (Intercept(testing::Call::kSync)) {
        return false;
    }
    return Checked(testing::Call::kSync, NativeFileSync(file));
}

bool SyncDirectory(DirHandle dir, const char* path) {
    if (Intercept(testing::Call::kSync, path, strlen(path))) {
        return false;
    }
    return Checked(testing::Call::kSync, NativeSyncDirectory(dir, path));
}

bool SyncParentDirectory(DirHandle dir, const char* path) {
    if (Intercept(testing::Call::kSync, path, strlen(path))) {
        return false;
    }
    return Checked(testing::Call::kSync, NativeSyncParentDirectory(dir, path));
}

bool FileRemove(DirHandle dir, const char* name) {
    if (Intercept(testing::Call::kRemove, name, strlen(name))) {
        return false;
    }
    return Checked(testing::Call::kRemove, NativeFileRemove(dir, name));
}

bool FileRemoveUnheld(const char* path) {
    if (Intercept(testing::Call::kRemove, path, strlen(path))) {
        return false;
    }
    return Checked(testing::Call::kRemove, NativeFileRemoveUnheld(path));
}

bool FileRemoveOpen(FileHandle file, const char* path) {
    if (Intercept(testing::Call::kRemove, path, strlen(path))) {
        FileClose(file);
        return false;
    }
    if (kOthersChangeOpenFiles) {
        const bool removed = Checked(testing::Call::kRemove, NativeFileRemove(nullptr, path));
        FileClose(file);
        return removed;
    }
    FileClose(file);
    return Checked(testing::Call::kRemove, NativeFileRemove(nullptr, path));
}

bool FileRename(const char* from, const char* to) {
    if (Intercept(testing::Call::kRename, from, strlen(from))) {
        return false;
    }
    return Checked(testing::Call::kRename, NativeFileRename(from, to));
}

bool FreeSpace(const char* directory, unsigned long long* bytes) {
    if (Intercept(testing::Call::kFreeSpace, directory, strlen(directory))) {
        return false;
    }
    return Checked(testing::Call::kFreeSpace, NativeFreeSpace(directory, bytes));
}

bool ThreadStart(void (*run)(void*), void* context, ThreadHandle* thread) {
    if (Intercept(testing::Call::kThread)) {
        return false;
    }
    return Checked(testing::Call::kThread, NativeThreadStart(run, context, thread));
}

uint32_t SpreadNumber() {
    // splitmix64's finaliser: every bit of the seed moves every bit of the number.
    uint64_t x = NativeSpreadSeed() * UINT64_C(0x9E3779B97F4A7C15);
    x = (x ^ (x >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
    x = (x ^ (x >> 27)) * UINT64_C(0x94D049BB133111EB);
    return static_cast<uint32_t>(x ^ (x >> 31));
}

void FileAppendOnly(FileHandle* file) {
    NativeFileAppendOnly(file);
}

bool FileIsRegular(FileHandle file) {
    return NativeFileIsRegular(file);
}

bool FileShrunkBelow(FileHandle file, long long size) {
    long long now = 0;
    return kOthersChangeOpenFiles && FileSize(file, &now) && now < size;
}

bool FileZeroAt(FileHandle file, long long offset) {
    char byte = 1;
    size_t done = 0;
    return kOthersChangeOpenFiles && FileReadAt(file, &byte, 1, offset, &done) && done == 1 &&
           byte == '\0';
}

long long FileDataFrom(FileHandle file, long long from) {
    return NativeFileDataFrom(file, from);
}

bool FileIsAtPath(DirHandle dir, FileHandle file, const char* name) {
    return !kOthersChangeOpenFiles || NativeFileIsAtPath(dir, file, name);
}

bool FileClose(FileHandle file) {
    if (Intercept(testing::Call::kClose)) {
        return false;  // the handle stays open, as after a real failure
    }
    return Checked(testing::Call::kClose, NativeFileClose(file));
}

void ReadLocalTime(SYSTEMTIME* time) {
    testing::ClockFunction clock = g_Clock.load(std::memory_order_acquire);
    if (clock != nullptr) {
        clock(time);
    } else {
        ReadSystemLocalTime(time);
    }
}

bool DirectoryOfPart(const char* path, size_t length, char* out, size_t size, bool* makeable) {
    // A root stays as it is; any other part loses its last separator.
    const bool root = length > 0 && IsRootPart(path, length);
    *makeable = length > 0 && !root;
    const size_t kept = length == 0 ? 1 : root ? length : length - 1;
    if (kept >= size) {
        return false;
    }
    memcpy(out, length == 0 ? "." : path, kept);
    out[kept] = '\0';
    return true;
}

// The walks go character by character, so a trail byte never matches and a copy never
// ends in half a character.
const char* MbsFind(const char* text, const char* pattern) {
    const size_t patternLength = strlen(pattern);
    for (const char* p = text; *p != '\0'; p += CharLength(p)) {
        if (strncmp(p, pattern, patternLength) == 0) {
            return p;
        }
    }
    return patternLength == 0 ? text : nullptr;
}

const char* MbsFindLast(const char* text, char ch) {
    const char* found = nullptr;
    for (const char* p = text; *p != '\0'; p += CharLength(p)) {
        if (*p == ch) {
            found = p;
        }
    }
    return found;
}

void MbsCopy(char* dest, const char* src, size_t count) {
    size_t at = 0;
    while (src[at] != '\0') {
        const size_t length = CharLength(src + at);
        if (at + length > count) {
            break;
        }
        at += length;
    }
    memcpy(dest, src, at);
}

void ForgetCallFailure() {
    t_LastFailure = {nullptr, 0};
}

CallFailure LastCallFailure() {
    return t_LastFailure;
}

void ErrorText(int code, char* text, size_t size) {
    if (size == 0) {
        return;
    }
    char buffer[256] = {};
    const char* found = NativeErrorText(code, buffer, sizeof buffer);
    const size_t length = strnlen(found, size - 1);
    memcpy(text, found, length);
    text[length] = '\0';
}

namespace testing {

int InjectedError() {
    return NativeInjectedError();
}

void SetClock(ClockFunction clock) {
    g_Clock.store(clock, std::memory_order_release);
}

void SetFaultHook(FaultHook hook) {
    g_FaultHook.store(hook, std::memory_order_release);
}

}  // namespace testing

}  // namespace os
}  // namespace logtrace

// The OS layer on Windows: thin calls of the Win32 API, and the C runtime's lead-byte
// test, which follows the process's multibyte code page.
#include <mbctype.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>

#include "platform/os.h"
#include "platform/os_backend.h"
#include "platform/os_testing.h"

namespace logtrace {
namespace os {

namespace {

HANDLE Native(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

// Appends are plain writes at the handle's file pointer, which the layer keeps at the end
// of the file: no other handle can write to a file held with read sharing only, and every
// call that moves the pointer (a read, a cut) puts it back. Positioned writes, which move
// it too, are for documents that never append.
void PointerToEnd(HANDLE handle) {
    LARGE_INTEGER none = {};
    SetFilePointerEx(handle, none, nullptr, FILE_END);
}

bool OpenShared(const char* name, DWORD disposition, FileHandle* file) {
    // Read sharing only: readers may look at the log while it is open, writers may not.
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    *file = handle == INVALID_HANDLE_VALUE ? nullptr : reinterpret_cast<FileHandle>(handle);
    if (handle != INVALID_HANDLE_VALUE) {
        PointerToEnd(handle);
    }
    return handle != INVALID_HANDLE_VALUE;
}

}  // namespace

// Links need no refusing here: a file held open cannot be replaced at its name, so no
// other account can swap it between the loggers' openings of a period.
bool NativeFileOpenExisting(DirHandle, const char* name, FileHandle* file, bool) {
    return OpenShared(name, OPEN_EXISTING, file);
}

bool NativeFileCreateAlways(DirHandle, const char* name, FileHandle* file, bool) {
    return OpenShared(name, CREATE_ALWAYS, file);
}

bool NativeFileCreateLike(const char* name, FileHandle, FileHandle* file) {
    return OpenShared(name, CREATE_ALWAYS, file);  // the directory's permissions apply
}

// No directory is held (see os.h): a placeholder stands for one, and the file calls go by
// the whole names, as they always did here.
bool NativeDirectoryOpen(const char*, DirHandle* dir, bool) {
    static char placeholder;
    *dir = reinterpret_cast<DirHandle>(&placeholder);
    return true;
}

void DirectoryClose(DirHandle) {}

bool DirectoryRemoved(DirHandle dir, const char* path) {
    return dir != nullptr && !PathExists(path);  // as every opening looked before
}

bool NativeFileReadAt(FileHandle file, void* buffer, size_t size, long long offset, size_t* done) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const BOOL ok = ReadFile(Native(file), buffer, static_cast<DWORD>(size), &got, &at);
    const bool read = ok != FALSE || GetLastError() == ERROR_HANDLE_EOF;  // past the end: 0
    *done = ok ? got : 0;
    PointerToEnd(Native(file));
    return read;
}

namespace {

// Writes all bytes, the first at `offset`; an offset of all ones bits means the file
// pointer. `*stored` (optional) is what was written in all.
bool WriteAllAt(FileHandle file, const void* data, size_t size, unsigned long long offset,
                size_t* stored = nullptr) {
    const bool append = offset == ~0ull;
    const char* p = static_cast<const char*>(data);
    if (stored != nullptr) {
        *stored = 0;
    }
    while (size > 0) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(Native(file), p, chunk, &written, append ? nullptr : &at) || written == 0) {
            return false;
        }
        p += written;
        size -= written;
        if (stored != nullptr) {
            *stored += written;
        }
        if (!append) {
            offset += written;
        }
    }
    return true;
}

}  // namespace

bool NativeFileWriteAt(FileHandle file, const void* data, size_t size, long long offset,
                       size_t* stored) {
    return WriteAllAt(file, data, size, static_cast<unsigned long long>(offset), stored);
}

bool NativeFileAppend(FileHandle file, const void* data, size_t size, size_t* stored) {
    return WriteAllAt(file, data, size, ~0ull, stored);
}

bool NativeFileSize(FileHandle file, long long* size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(Native(file), &value)) {
        return false;
    }
    *size = value.QuadPart;
    return true;
}

bool NativeFileTruncate(FileHandle file, long long size) {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    const BOOL cut = SetFileInformationByHandle(Native(file), FileEndOfFileInfo, &end, sizeof end);
    PointerToEnd(Native(file));
    return cut != FALSE;
}

bool NativeFilePunchHole(FileHandle, long long, long long) {
    return false;  // the zeros are written
}

bool NativeFileOverwrite(FileHandle file, const void* data, size_t size, long long offset) {
    const bool written = WriteAllAt(file, data, size, static_cast<unsigned long long>(offset));
    PointerToEnd(Native(file));  // the appends that follow go at the end again
    return written;
}

void SetSystemError(testing::Error error) {
    SetLastError(error == testing::Error::kNoSpace ? ERROR_DISK_FULL : ERROR_IO_DEVICE);
}

void NativeFileAppendOnly(FileHandle*) {
    // The file pointer is kept at the end already.
}

bool NativeFileIsRegular(FileHandle file) {
    return GetFileType(Native(file)) == FILE_TYPE_DISK;
}

long long NativeFileDataFrom(FileHandle, long long from) {
    return from;  // nobody else can cut a file held with read sharing only: no holes
}

bool NativeFileIsAtPath(DirHandle, FileHandle, const char*) {
    return true;  // held without delete sharing: nobody can rename or remove it
}

// No other handle can write to, cut or rename a file held with read sharing only.
const bool kOthersChangeOpenFiles = false;

bool NativeFileClose(FileHandle file) {
    return CloseHandle(Native(file)) != FALSE;
}

bool NativeFileSync(FileHandle file) {
    // A pipe or the console: nothing on stable storage to reach (and FlushFileBuffers on a
    // pipe would wait for its reader).
    return GetFileType(Native(file)) != FILE_TYPE_DISK || FlushFileBuffers(Native(file)) != 0;
}

bool NativeSyncDirectory(DirHandle, const char*) {
    return true;  // NTFS journals its directory entries
}

bool NativeSyncParentDirectory(DirHandle, const char*) {
    return true;
}

bool PathExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool ExistsIn(DirHandle, const char* name) {
    return PathExists(name);  // the file calls take the name as a path here too
}

bool NativeMakeDirectory(const char* path) {
    return CreateDirectoryA(path, nullptr) != FALSE;
}

namespace {

bool IsSeparator(char ch) {
    return ch == '\\' || ch == '/';
}

bool IsDriveLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

}  // namespace

size_t DirectoryPartLength(const char* path) {
    const char* separator = FindLastPathSeparator(path);
    if (separator != nullptr) {
        return static_cast<size_t>(separator - path) + 1;
    }
    // "C:app_": the name follows the drive's colon, in the drive's current directory.
    return IsDriveLetter(path[0]) && path[1] == ':' ? 2 : 0;
}

// "\", "/", "C:\", a drive's current directory "C:", or a share "\\server\share\" (two
// leading separators and two more, the last one ending the part).
bool IsRootPart(const char* part, size_t length) {
    if (length == 1) {
        return IsSeparator(part[0]);
    }
    if (IsDriveLetter(part[0]) && part[1] == ':') {
        return length == 2 || (length == 3 && IsSeparator(part[2]));
    }
    if (length < 2 || !IsSeparator(part[0]) || !IsSeparator(part[1])) {
        return false;
    }
    size_t separators = 0;
    for (const char* p = part + 2; p < part + length; p += CharLength(p)) {
        separators += IsSeparator(*p) ? 1u : 0u;
    }
    return separators <= 2;
}

struct DirEntry {
    const WIN32_FIND_DATAA* found;
};

bool NativeListDirectory(DirHandle, const char* dir, DirectoryVisitor visit, void* context) {
    // "dir\*", or "*" right behind a root's separator or a drive's colon: "\\*" would
    // name a share, and "C:\*" the drive's root where "C:*" is its current directory.
    // (A trail byte of a double-byte character can be 0x5C: the separator is searched.)
    const size_t length = strlen(dir);
    const char* separator = FindLastPathSeparator(dir);
    const bool open =
        (separator != nullptr && separator[1] == '\0') || (length > 0 && dir[length - 1] == ':');
    char pattern[MAX_PATH + 3];
    const int written = snprintf(pattern, sizeof pattern, "%s%s*", dir, open ? "" : "\\");
    if (written < 0 || static_cast<size_t>(written) >= sizeof pattern) {
        return false;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0) {
            visit(context, found.cFileName, DirEntry{&found});
        }
    } while (FindNextFileA(search, &found));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return complete;
}

bool RegularFileSize(const DirEntry& entry, long long* size) {
    // The listing carries the attributes and the size: no call per name.
    const WIN32_FIND_DATAA& found = *entry.found;
    if ((found.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return false;
    }
    *size = static_cast<long long>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
    return true;
}

bool NativeFileRemove(DirHandle, const char* path) {
    return DeleteFileA(path) != FALSE;
}

bool NativeFileRemoveUnheld(const char* path) {
    // The loggers hold their files without delete sharing: a file being written stays.
    return DeleteFileA(path) != FALSE;
}

bool NativeFileRename(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool NativeFreeSpace(const char* directory, unsigned long long* bytes) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(directory, &available, nullptr, nullptr)) {
        return false;
    }
    *bytes = available.QuadPart;
    return true;
}

bool SameNameBytes(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        x = x >= 'A' && x <= 'Z' ? static_cast<unsigned char>(x + 32) : x;
        y = y >= 'A' && y <= 'Z' ? static_cast<unsigned char>(y + 32) : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

void ReadSystemLocalTime(SYSTEMTIME* time) {
    GetLocalTime(time);
}

void ConsoleWriteLine(const char* text, size_t size) {
    // Straight to the handle: a text-mode stdout would turn the CR LF into CR CR LF. What
    // the host has buffered in stdout goes first, so that the order stays.
    fflush(stdout);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        return;  // no console: the echo has nowhere to go
    }
    // One write for a line of a message's size (4095 bytes at most), so that the lines of
    // threads that echo at once stay whole.
    char line[4096 + 2];
    DWORD written;
    if (size > sizeof line - 2) {
        WriteFile(out, text, static_cast<DWORD>(size), &written, nullptr);
        WriteFile(out, "\r\n", 2, &written, nullptr);
        return;
    }
    memcpy(line, text, size);
    memcpy(line + size, "\r\n", 2);
    WriteFile(out, line, static_cast<DWORD>(size + 2), &written, nullptr);
}

namespace {

std::atomic<unsigned int> g_CodePageOverride{0};

}  // namespace

Charset HostCharset() {
    const unsigned int page = g_CodePageOverride.load(std::memory_order_relaxed);
    return (page == 0 ? GetACP() : page) == 65001 ? Charset::kUtf8 : Charset::kGb;
}

size_t CharLength(const char* text) {
    return _ismbblead(static_cast<unsigned char>(text[0])) && text[1] != '\0' ? 2 : 1;
}

const char* FindLastPathSeparator(const char* path) {
    const char* backslash = MbsFindLast(path, '\\');
    const char* slash = MbsFindLast(path, '/');
    if (backslash == nullptr || (slash != nullptr && slash > backslash)) {
        return slash;
    }
    return backslash;
}

void WaitWhile(std::atomic<uint32_t>* word, uint32_t value) {
    WaitOnAddress(reinterpret_cast<volatile VOID*>(word), &value, sizeof value, INFINITE);
}

void WakeOne(std::atomic<uint32_t>* word) {
    WakeByAddressSingle(reinterpret_cast<PVOID>(word));
}

void WakeSleepers(std::atomic<uint32_t>* word) {
    WakeByAddressAll(reinterpret_cast<PVOID>(word));
}

uintptr_t ThisThreadId() {
    return GetCurrentThreadId();  // never 0
}

void CpuRelax() {
    YieldProcessor();
}

namespace {

SRWLOCK g_Registry = SRWLOCK_INIT;
std::atomic<bool> g_KeptLoaded{false};

// Pins the module that holds this code (the DLL, or the program it is linked into) for the
// rest of the process: a host's FreeLibrary while its threads log then only lowers a
// count, and the loggers' code and the shared logger stay in place under those threads.
void KeepLibraryLoaded() {
    if (g_KeptLoaded.exchange(true, std::memory_order_relaxed)) {
        return;
    }
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&KeepLibraryLoaded), &module);
}

}  // namespace

bool ProcessEnding() {
    typedef BOOLEAN(WINAPI * Query)();
    static const Query query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    return query != nullptr && query() != 0;
}

// Windows has neither fork nor thread cancellation.
bool SettleForkInChild() {
    return false;
}

RegistryHold::RegistryHold() {
    AcquireSRWLockExclusive(&g_Registry);
}

RegistryHold::~RegistryHold() {
    ReleaseSRWLockExclusive(&g_Registry);
}

ForkLink::ForkLink(RecursiveLock* lock, void (*child)(void*), void* context)
    : m_Lock(lock), m_Child(child), m_Context(context), m_Prev(nullptr), m_Next(nullptr) {
    KeepLibraryLoaded();
}

ForkLink::~ForkLink() = default;

CancelGuard::CancelGuard() : m_Previous(0) {}

CancelGuard::~CancelGuard() = default;

namespace testing {

void SetCodePage(unsigned int codePage) {
    g_CodePageOverride.store(codePage, std::memory_order_relaxed);
    _setmbcp(codePage == 0 ? _MB_CP_ANSI : static_cast<int>(codePage));
}

}  // namespace testing

}  // namespace os
}  // namespace logtrace

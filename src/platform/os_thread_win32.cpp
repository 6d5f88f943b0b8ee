// The library's own threads on Windows: started in background mode, keeping the library
// loaded while they run; timed waits on a word, and the seed of a spread number.
#include <atomic>
#include <new>

#include "platform/os.h"
#include "platform/os_backend.h"

namespace logtrace {
namespace os {

namespace {

struct Start {
    void (*run)(void*);
    void* context;
    HMODULE module;
};

DWORD WINAPI Trampoline(void* start) {
    const Start begin = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    // Lower CPU, I/O and memory priority; the plain lowest priority where that fails.
    if (!SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN)) {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    }
    begin.run(begin.context);
    // The reference taken at the start is dropped by the call that ends the thread: the
    // library's code is never unmapped under it.
    FreeLibraryAndExitThread(begin.module, 0);
}

}  // namespace

bool NativeThreadStart(void (*run)(void*), void* context, ThreadHandle* thread) {
    Start* start = new (std::nothrow) Start{run, context, nullptr};
    if (start == nullptr) {
        return false;
    }
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&Trampoline), &start->module)) {
        delete start;
        return false;
    }
    const HMODULE module = start->module;
    HANDLE handle = CreateThread(nullptr, 0, Trampoline, start, 0, nullptr);
    if (handle == nullptr) {
        FreeLibrary(module);
        delete start;
        return false;
    }
    *thread = reinterpret_cast<ThreadHandle>(handle);
    return true;
}

void ThreadJoin(ThreadHandle thread) {
    HANDLE handle = reinterpret_cast<HANDLE>(thread);
    // The library's last reference may be dropped by the thread itself on its way out:
    // the destructors run on it then, and it must not wait for its own end.
    if (GetThreadId(handle) != GetCurrentThreadId()) {
        WaitForSingleObject(handle, INFINITE);
    }
    CloseHandle(handle);
}

void WaitWhileFor(std::atomic<uint32_t>* word, uint32_t value, unsigned milliseconds) {
    const ULONGLONG until = GetTickCount64() + milliseconds;
    for (ULONGLONG now = GetTickCount64();
         word->load(std::memory_order_acquire) == value && now < until; now = GetTickCount64()) {
        WaitOnAddress(reinterpret_cast<volatile VOID*>(word), &value, sizeof value,
                      static_cast<DWORD>(until - now));
    }
}

uint64_t NativeSpreadSeed() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart) ^ static_cast<uint64_t>(GetCurrentProcessId()) << 40;
}

}  // namespace os
}  // namespace logtrace

// A host that loads the library at run time (LoadLibrary or dlopen), logs XML records
// through its C interface from two threads, one through the shared logger and one
// through a logger of its own, and unloads the library while they go on; then it returns
// from main while they still log. Each thread appends "<s|o>-<n>" to <dir>/acks once a
// call returned true.
// Usage: logtrace_unload_host <library> <dir>
#include <stdio.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <chrono>
#include <string>
#include <thread>

#include "host_acks.h"
#include "logtrace_c.h"

namespace {

#if defined(_WIN32)
typedef HMODULE Library;
Library Load(const char* path) {
    return LoadLibraryA(path);
}
void* Symbol(Library library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}
bool Unload(Library library) {
    return FreeLibrary(library) != FALSE;
}
#else
typedef void* Library;
Library Load(const char* path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
void* Symbol(Library library, const char* name) {
    return dlsym(library, name);
}
bool Unload(Library library) {
    return dlclose(library) == 0;
}
#endif

typedef logtrace_ext* (*MakeFunction)(void);
typedef void (*SetLogMarkFunction)(logtrace_ext*, unsigned int, unsigned int, const char*);
typedef int (*LogFunction)(logtrace_ext*, unsigned long, unsigned long, int, long long, const char*,
                           ...);

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <library> <dir>\n", argv[0]);
        return 64;
    }
    const std::string dir = argv[2];
    const bool acks = OpenAcks(dir);
    Library library = Load(argv[1]);
    if (!acks || library == nullptr) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    MakeFunction instance =
        reinterpret_cast<MakeFunction>(Symbol(library, "logtrace_ext_instance"));
    MakeFunction make = reinterpret_cast<MakeFunction>(Symbol(library, "logtrace_ext_new"));
    SetLogMarkFunction setLogMark =
        reinterpret_cast<SetLogMarkFunction>(Symbol(library, "logtrace_ext_set_log_mark"));
    LogFunction log = reinterpret_cast<LogFunction>(Symbol(library, "logtrace_ext_log"));
    if (instance == nullptr || make == nullptr || setLogMark == nullptr || log == nullptr) {
        fprintf(stderr, "missing exports\n");
        return 1;
    }
    struct Writer {
        const char* who;
        logtrace_ext* logger;
        const char* file;
    };
    const Writer writers[] = {{"s", instance(), "/shared.xml"}, {"o", make(), "/own.xml"}};
    for (const Writer& writer : writers) {
        setLogMark(writer.logger, SLX_SINGLE | SLX_XML | SLX_FILE, 0, (dir + writer.file).c_str());
        std::thread([writer, log] {
            for (int n = 0;; ++n) {
                if (log(writer.logger, SLX_FILE, 20, LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA,
                        "rec %s-%d;", writer.who, n)) {
                    Acknowledge(writer.who, n);
                }
            }
        }).detach();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (!Unload(library)) {
        fprintf(stderr, "cannot unload\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return 0;
}

// A host that loads the shared library at run time, logs XML records through the shared
// instance and unloads it again: the unload must leave a complete document behind.
// Usage: logtrace_dll_loader <library> <xml file>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "logtrace.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Library;
static Library Load(const char* path) {
    return LoadLibraryA(path);
}
static void* Symbol(Library library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
}
static bool Unload(Library library) {
    return FreeLibrary(library) != FALSE;
}
#else
#include <dlfcn.h>
typedef void* Library;
static Library Load(const char* path) {
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load and not a later
    // call; RTLD_LOCAL keeps the library's names out of global lookup, leaving Symbol to find
    // them.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static void* Symbol(Library library, const char* name) {
    return dlsym(library, name);
}
static bool Unload(Library library) {
    // dlclose returns 0 on success, FreeLibrary nonzero; both branches turn that into true.
    return dlclose(library) == 0;
}
#endif

// The members used, by their exported names; `this` goes first.
typedef CSysLogEx& (*InstanceFunction)();
// Calling a member through a plain pointer works only where the ABI passes `this` like an ordinary
// first argument.
typedef void (*SetLogMarkFunction)(CSysLogEx*, unsigned int, unsigned int, const char*);
typedef bool (*LogFunction)(CSysLogEx*, unsigned long, unsigned long, unsigned char, long,
                            const char*, ...);

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <library> <xml file>\n", argv[0]);
        return 2;
    }
    // A document left by an earlier run could otherwise satisfy the checks at the end.
    std::remove(argv[2]);
    Library library = Load(argv[1]);
    if (library == nullptr) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    InstanceFunction instance =
        reinterpret_cast<InstanceFunction>(Symbol(library, "_ZN9CSysLogEx8InstanceEv"));
    SetLogMarkFunction setLogMark =
        reinterpret_cast<SetLogMarkFunction>(Symbol(library, "_ZN9CSysLogEx10SetLogMarkEjjPKc"));
    // The name encodes the parameters: m, m, h, l, PKc, z are two unsigned longs, unsigned char,
    // long, const char* and the ellipsis. A changed signature changes the name, and the lookup
    // gives null.
    LogFunction log = reinterpret_cast<LogFunction>(Symbol(library, "_ZN9CSysLogEx3LogEmmhlPKcz"));
    if (instance == nullptr || setLogMark == nullptr || log == nullptr) {
        fprintf(stderr, "missing exports\n");
        return 1;
    }
    CSysLogEx* shared = &instance();
    setLogMark(shared, SLX_SINGLE | SLX_XML | SLX_FILE, 5, argv[2]);
    for (long i = 0; i < 3; ++i) {
        if (!log(shared, SLX_FILE, 20, static_cast<unsigned char>(i), i, "record %ld", i)) {
            fprintf(stderr, "Log failed\n");
            return 1;
        }
    }
    // Must come before the file is read, as the unload is what has to complete the document. The
    // three function pointers are dead afterwards.
    if (!Unload(library)) {
        fprintf(stderr, "cannot unload\n");
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    const std::string tail = "</ln>\r\n</log>\r\n</day>\r\n</doc>\r\n";
    // The size test goes first: for an empty file, 0 - 31 would wrap and compare would throw.
    if (text.size() < tail.size() ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0 ||
        text.find("<dt>record 2</dt>") == std::string::npos) {
        fprintf(stderr, "the document is not complete:\n%s\n", text.c_str());
        return 1;
    }
    printf("ok: %s\n", argv[2]);
    return 0;
}

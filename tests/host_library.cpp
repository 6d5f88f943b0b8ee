// A library of the host's own (a DLL on Windows, a shared object elsewhere) whose loggers
// are static objects: destroyed when the library goes at the process's end, on Windows
// after ExitProcess has stopped the other threads wherever they were, inside calls too.
#include "logtrace.h"

#if defined(_WIN32)
#define HOST_LIBRARY_API extern "C" __declspec(dllexport)
#else
#define HOST_LIBRARY_API extern "C" __attribute__((visibility("default")))
#endif

namespace {

CSysLog g_Plain;
CSysLogEx g_Ext;

}  // namespace

HOST_LIBRARY_API CSysLog* host_library_plain() {
    return &g_Plain;
}

HOST_LIBRARY_API CSysLogEx* host_library_ext() {
    return &g_Ext;
}

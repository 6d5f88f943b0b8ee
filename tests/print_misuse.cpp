// Must not compile for LOGTRACE_MISUSE 1 to 4: Print's format is checked against its
// arguments at compile time. 0 is the same host used rightly, which compiles.
#include <string>

#include "logtrace.hpp"

void Misuse(logtrace::PlainLogger& plain, logtrace::ExtLogger& ext) {
#if LOGTRACE_MISUSE == 0
    plain.Print("{} took {} ms", std::string("upload"), 12);
    ext.Print(3, "{:>8}|{:x}", "id", 255u);
#elif LOGTRACE_MISUSE == 1
    plain.Print("{:d} took", "not a number");
#elif LOGTRACE_MISUSE == 2
    plain.Print("{} took {} ms", std::string("upload"));
#elif LOGTRACE_MISUSE == 3
    ext.Print(3, "{:x}", 2.5);
#elif LOGTRACE_MISUSE == 4
    ext.Print(3, "{", 1);
#endif
}

// The compiler-specific attributes and builtins the sources use, each with its GCC/Clang
// and its MSVC form: nothing compiler-specific is written anywhere else. (The public
// headers carry their own: LOGTRACE_API and LOGTRACE_PRINTF.)
#ifndef LOGTRACE_COMMON_COMPILER_H
#define LOGTRACE_COMMON_COMPILER_H

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#elif defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// SSE2, which every x86-64 processor has.
#if defined(_M_X64) || defined(__SSE2__)
#define LOGTRACE_HAVE_SSE2 1
#else
#define LOGTRACE_HAVE_SSE2 0
#endif

// The index of the lowest set bit of a mask that has one.
#if defined(_MSC_VER) && !defined(__clang__)
inline unsigned LogtraceLowestBit(unsigned mask) {
    unsigned long index;
    _BitScanForward(&index, mask);
    return static_cast<unsigned>(index);
}
#else
inline unsigned LogtraceLowestBit(unsigned mask) {
    return static_cast<unsigned>(__builtin_ctz(mask));
}
#endif

// Keeps a function out of its callers, so that its large frame is not part of theirs.
#if defined(_MSC_VER) && !defined(__clang__)
#define LOGTRACE_NOINLINE __declspec(noinline)
#else
#define LOGTRACE_NOINLINE __attribute__((noinline))
#endif

// The compiler checks a printf-style function's arguments against its format, where it
// can (MSVC checks only its own library's functions).
#if defined(__MINGW32__)
#define LOGTRACE_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__) || defined(__clang__)
#define LOGTRACE_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define LOGTRACE_FORMAT(fmt, args)
#endif

// One pause of a spinning wait: the processor's hint that the thread waits.
#if defined(_M_X64) || defined(_M_IX86) || defined(__x86_64__) || defined(__i386__)
#define LOGTRACE_CPU_PAUSE() _mm_pause()
#elif defined(_MSC_VER) && !defined(__clang__) && defined(_M_ARM64)
#define LOGTRACE_CPU_PAUSE() __yield()
#elif defined(__aarch64__)
#define LOGTRACE_CPU_PAUSE() __asm__ __volatile__("yield")
#else
#define LOGTRACE_CPU_PAUSE() ((void)0)
#endif

// Asks for the cache line at `address` ahead of its use; a hint, without effect on what
// the program does.
#if defined(_MSC_VER) && !defined(__clang__)
#define LOGTRACE_PREFETCH(address) _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0)
#else
#define LOGTRACE_PREFETCH(address) __builtin_prefetch((address), 0, 3)
#endif

#endif  // LOGTRACE_COMMON_COMPILER_H

// A header-only C++ wrapper over the C interface (logtrace_c.h), for hosts built with
// another compiler than the library: only C types cross into the library. Hosts built
// with the library's compiler can use the classes of logtrace.h directly.
//
//   logtrace::PlainLogger log;
//   log.SetLogMark(SLM_DAY, 0, "logs/app_");
//   log.Log("listening on port %d", 8080);
//   log.Print("listening on port {}", 8080);  // C++20: the format checked at compile time
//
// Print's formatting: C++20's std::format where the standard library has it (with its
// compile-time checks, __cpp_lib_format 202106), else the fmt library when the host
// provides <fmt/format.h> (version 8 or later, compiled as C++20 so that the check is at
// compile time). Define LOGTRACE_USE_FMT to take fmt even where std::format is there,
// LOGTRACE_NO_FMT never to take it. LOGTRACE_PRINT_BACKEND names the one taken ("std" or
// "fmt"); without either, Print is not declared and Log remains.
#ifndef LOGTRACE_HPP
#define LOGTRACE_HPP

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include <type_traits>
#include <utility>

#include "logtrace_c.h"

// Print needs C++20 (a format checked at compile time); nothing is looked for before.
#if defined(_MSVC_LANG) && _MSVC_LANG > __cplusplus
#define LOGTRACE_CPLUSPLUS _MSVC_LANG
#else
#define LOGTRACE_CPLUSPLUS __cplusplus
#endif
#if LOGTRACE_CPLUSPLUS < 202002L
#elif defined(LOGTRACE_USE_FMT)
#include <fmt/format.h>
#elif defined(__has_include)
#if __has_include(<version>)
#include <version>
#endif
#if defined(__cpp_lib_format) && __cpp_lib_format >= 202106L
#include <format>
#define LOGTRACE_PRINT_BACKEND "std"
#elif !defined(LOGTRACE_NO_FMT) && __has_include(<fmt/format.h>)
#include <fmt/format.h>
#endif
#endif
#if !defined(LOGTRACE_PRINT_BACKEND) && !defined(LOGTRACE_NO_FMT) && defined(FMT_VERSION) && \
    FMT_VERSION >= 80000 && defined(FMT_HAS_CONSTEVAL)
#define LOGTRACE_PRINT_BACKEND "fmt"
#define LOGTRACE_PRINT_WITH_FMT 1
#endif

namespace logtrace {

#if defined(LOGTRACE_PRINT_BACKEND)
namespace detail {

#if defined(LOGTRACE_PRINT_WITH_FMT)
template <typename... Args>
using FormatString = fmt::format_string<Args...>;
#else
template <typename... Args>
using FormatString = std::format_string<Args...>;
#endif

// Formats into `text` (on the caller's stack; nothing is allocated for the message) at
// most N - 1 bytes, and a NUL behind them: a message longer than N - 2 bytes stays
// longer than the logger's limit, which then treats it as one that printf formatted.
// False when formatting throws (a user type's formatter, a dynamic width out of range):
// nothing is logged then, and nothing is thrown at the caller.
template <size_t N, typename... Args>
bool FormatInto(char (&text)[N], FormatString<Args...> format, Args&&... args) {
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
    try {
#endif
#if defined(LOGTRACE_PRINT_WITH_FMT)
        const size_t size = fmt::format_to_n(text, N - 1, format, std::forward<Args>(args)...).size;
#else
    const size_t size = static_cast<size_t>(
        std::format_to_n(text, N - 1, format, std::forward<Args>(args)...).size);
#endif
        text[size < N - 1 ? size : N - 1] = '\0';
        return true;
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
    } catch (...) {
        return false;
    }
#endif
}

}  // namespace detail
#endif

// Owns one plain logger; move-only. A moved-from logger holds none, and its calls do
// nothing (log calls return false).
class PlainLogger {
  public:
    PlainLogger() : m_Log(logtrace_plain_new()) {}
    ~PlainLogger() { logtrace_plain_free(m_Log); }
    PlainLogger(PlainLogger&& other) noexcept : m_Log(other.m_Log) { other.m_Log = nullptr; }
    PlainLogger& operator=(PlainLogger&& other) noexcept {
        if (this != &other) {
            logtrace_plain_free(m_Log);
            m_Log = other.m_Log;
            other.m_Log = nullptr;
        }
        return *this;
    }
    PlainLogger(const PlainLogger&) = delete;
    PlainLogger& operator=(const PlainLogger&) = delete;

    // False when no logger could be made (no memory) or this one was moved from.
    explicit operator bool() const { return m_Log != nullptr; }

    void SetLogMark(int mark, unsigned int megabytes, const char* path) {
        logtrace_plain_set_log_mark(m_Log, mark, megabytes, path);
    }
    void SetLogFilePath(const char* path, long long bytes) {
        logtrace_plain_set_log_file_path(m_Log, path, bytes);
    }
    void SetLogMaxSize(long long bytes) { logtrace_plain_set_log_max_size(m_Log, bytes); }
    void SetMaxLogSizeInMB(int megabytes) {
        logtrace_plain_set_max_log_size_in_mb(m_Log, megabytes);
    }
    void SetRetention(unsigned keepFiles, unsigned keepDays, unsigned keepTotalMB) {
        logtrace_plain_set_retention(m_Log, keepFiles, keepDays, keepTotalMB);
    }
    int RemoveOldFiles() { return logtrace_plain_remove_old_files(m_Log); }
    void SetDurable(bool durable) { logtrace_plain_set_durable(m_Log, durable ? 1 : 0); }
    void SetCompression(int level) { logtrace_plain_set_compression(m_Log, level); }
    void SetCompressionDelay(unsigned int seconds) {
        logtrace_plain_set_compression_delay(m_Log, seconds);
    }
    int CompressOldFiles() { return logtrace_plain_compress_old_files(m_Log); }
    void SetMinFreeSpace(unsigned int megabytes) {
        logtrace_plain_set_min_free_space(m_Log, megabytes);
    }
    void SetWriteContext(bool writeContext) {
        logtrace_plain_set_write_context(m_Log, writeContext ? 1 : 0);
    }
    void SetLineEscape(bool lineEscape) {
        logtrace_plain_set_line_escape(m_Log, lineEscape ? 1 : 0);
    }

    bool Log(const char* format, ...) LOGTRACE_C_PRINTF(2, 3) {
        va_list args;
        va_start(args, format);
        const int result = logtrace_plain_vlog(m_Log, format, args);
        va_end(args);
        return result != 0;
    }

#if defined(LOGTRACE_PRINT_BACKEND)
    // Writes one line, its message formatted with "{}" fields: the line that Log writes
    // for the same text, and the same result (a message longer than
    // LOGTRACE_PLAIN_MAX_MESSAGE bytes fails). It takes LOGTRACE_PLAIN_MAX_MESSAGE bytes
    // of the caller's stack.
    template <typename... Args>
    bool Print(detail::FormatString<Args...> format, Args&&... args) {
        char message[LOGTRACE_PLAIN_MAX_MESSAGE + 2];
        return detail::FormatInto(message, format, std::forward<Args>(args)...) &&
               logtrace_plain_log_text(m_Log, message) != 0;
    }
#endif

  private:
    logtrace_plain* m_Log;
};

// Owns one extended logger, or stands for the process's shared one (Instance()), which it
// never frees; move-only.
class ExtLogger {
  public:
    ExtLogger() : m_Log(logtrace_ext_new()) {}
    static ExtLogger Instance() { return ExtLogger(logtrace_ext_instance()); }
    ~ExtLogger() { logtrace_ext_free(m_Log); }
    ExtLogger(ExtLogger&& other) noexcept : m_Log(other.m_Log) { other.m_Log = nullptr; }
    ExtLogger& operator=(ExtLogger&& other) noexcept {
        if (this != &other) {
            logtrace_ext_free(m_Log);
            m_Log = other.m_Log;
            other.m_Log = nullptr;
        }
        return *this;
    }
    ExtLogger(const ExtLogger&) = delete;
    ExtLogger& operator=(const ExtLogger&) = delete;

    explicit operator bool() const { return m_Log != nullptr; }

    void SetLogMark(unsigned int mark, unsigned int megabytes, const char* path) {
        logtrace_ext_set_log_mark(m_Log, mark, megabytes, path);
    }
    void SetLogFilePath(const char* path, long long bytes) {
        logtrace_ext_set_log_file_path(m_Log, path, bytes);
    }
    void SetLogMaxSize(long long bytes) { logtrace_ext_set_log_max_size(m_Log, bytes); }
    void SetRetention(unsigned keepFiles, unsigned keepDays, unsigned keepTotalMB) {
        logtrace_ext_set_retention(m_Log, keepFiles, keepDays, keepTotalMB);
    }
    int RemoveOldFiles() { return logtrace_ext_remove_old_files(m_Log); }
    void SetDurable(bool durable) { logtrace_ext_set_durable(m_Log, durable ? 1 : 0); }
    void SetCompression(int level) { logtrace_ext_set_compression(m_Log, level); }
    void SetCompressionDelay(unsigned int seconds) {
        logtrace_ext_set_compression_delay(m_Log, seconds);
    }
    int CompressOldFiles() { return logtrace_ext_compress_old_files(m_Log); }
    void SetMinFreeSpace(unsigned int megabytes) {
        logtrace_ext_set_min_free_space(m_Log, megabytes);
    }
    void Enable(int enabled) { logtrace_ext_enable(m_Log, enabled); }
    void SetLevel(unsigned int level) { logtrace_ext_set_level(m_Log, level); }
    unsigned int GetLevel() const { return logtrace_ext_get_level(m_Log); }
    void SetWriteContext(bool writeContext) {
        logtrace_ext_set_write_context(m_Log, writeContext ? 1 : 0);
    }
    void SetLineEscape(bool lineEscape) { logtrace_ext_set_line_escape(m_Log, lineEscape ? 1 : 0); }

    // A record with flags (SLX_FILE, SLX_CONSOLE) and a level; with a colour type and
    // user data unless LOGTRACE_NO_COLOR / LOGTRACE_NO_USER_DATA are passed.
    bool Log(unsigned long flags, unsigned long level, int color, long long userData,
             const char* format, ...) LOGTRACE_C_PRINTF(6, 7) {
        va_list args;
        va_start(args, format);
        const int result = logtrace_ext_vlog(m_Log, flags, level, color, userData, format, args);
        va_end(args);
        return result != 0;
    }

#if defined(LOGTRACE_PRINT_BACKEND)
    // Writes one record of `level`, its message formatted with "{}" fields; the mark alone
    // decides where it goes (SLX_FILE, SLX_CONSOLE), the level filter applies, and it has
    // no colour type or user data. The record that Log(SLX_FILE | SLX_CONSOLE, level,
    // LOGTRACE_NO_COLOR, LOGTRACE_NO_USER_DATA, ...) writes for the same text, cut at
    // LOGTRACE_EXT_MAX_MESSAGE bytes as that one is.
    template <typename... Args>
    bool Print(unsigned long level, detail::FormatString<Args...> format, Args&&... args) {
        char message[LOGTRACE_EXT_MAX_MESSAGE + 2];
        return detail::FormatInto(message, format, std::forward<Args>(args)...) &&
               logtrace_ext_log_text(m_Log, SLX_FILE | SLX_CONSOLE, level, LOGTRACE_NO_COLOR,
                                     LOGTRACE_NO_USER_DATA, message) != 0;
    }
#endif

  private:
    explicit ExtLogger(logtrace_ext* log) : m_Log(log) {}
    logtrace_ext* m_Log;
};

// Pushes a pair onto the calling thread's context for its lifetime (logtrace_context_push,
// whose limits apply) and pops it at its end:
//   logtrace::ScopedContext request("request", id);
// A value that is not a string is formatted as Print formats "{}" (integers only where
// Print is not declared).
class ScopedContext {
  public:
    ScopedContext(const char* key, const char* value)
        : m_Kept(logtrace_context_push(key, value) != 0) {}
#if defined(LOGTRACE_PRINT_BACKEND)
    template <typename T>
    ScopedContext(const char* key, const T& value) : m_Kept(false) {
        char text[LOGTRACE_CONTEXT_MAX_TEXT + 2];  // a longer value is kept out anyway
        if (!detail::FormatInto(text, "{}", value)) {
            text[0] = '\0';
        }
        m_Kept = logtrace_context_push(key, text) != 0;
    }
#else
    template <typename T, typename = typename std::enable_if<std::is_integral<T>::value>::type>
    ScopedContext(const char* key, T value) : m_Kept(false) {
        char text[32];
        if (std::is_signed<T>::value) {
            snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        } else {
            snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
        }
        m_Kept = logtrace_context_push(key, text) != 0;
    }
#endif
    ~ScopedContext() {
        logtrace_context_pop();
    }
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

    // False when the pair was past the context's limits and is not in it.
    bool Kept() const {
        return m_Kept;
    }

  private:
    bool m_Kept;
};

// A copy of a thread's context, to carry it to another thread:
//   auto context = logtrace::ContextSnapshot::Capture();
//   pool.Run([context] { context.Restore(); ... });
// A snapshot made by the default constructor holds an empty context.
class ContextSnapshot {
  public:
    ContextSnapshot() : m_Snapshot() {}
    static ContextSnapshot Capture() {
        ContextSnapshot snapshot;
        logtrace_context_capture(&snapshot.m_Snapshot);
        return snapshot;
    }
    // Replaces the calling thread's context with this one.
    void Restore() const { logtrace_context_restore(&m_Snapshot); }

  private:
    logtrace_context_snapshot m_Snapshot;
};

}  // namespace logtrace

#endif  // LOGTRACE_HPP

// A header-only C++ wrapper over the C interface (logtrace_c.h), for hosts built with
// another compiler than the library: only C types cross into the library. Hosts built
// with the library's compiler can use the classes of logtrace.h directly.
//
//   logtrace::PlainLogger log;
//   log.SetLogMark(SLM_DAY, 0, "logs/app_");
//   log.Log("listening on port %d", 8080);
#ifndef LOGTRACE_HPP
#define LOGTRACE_HPP

#include <stdarg.h>

#include "logtrace_c.h"

namespace logtrace {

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

    bool Log(const char* format, ...) LOGTRACE_C_PRINTF(2, 3) {
        va_list args;
        va_start(args, format);
        const int result = logtrace_plain_vlog(m_Log, format, args);
        va_end(args);
        return result != 0;
    }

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

  private:
    explicit ExtLogger(logtrace_ext* log) : m_Log(log) {}
    logtrace_ext* m_Log;
};

}  // namespace logtrace

#endif  // LOGTRACE_HPP

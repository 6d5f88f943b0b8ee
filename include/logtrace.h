// logtrace: synchronous file logging. The one header a host includes.
#ifndef LOGTRACE_H
#define LOGTRACE_H

#if defined(_WIN32)
#if defined(LOGTRACE_STATIC)
#define LOGTRACE_API
#elif defined(logtrace_EXPORTS)
#define LOGTRACE_API __declspec(dllexport)
#else
#define LOGTRACE_API __declspec(dllimport)
#endif
#else
#define LOGTRACE_API __attribute__((visibility("default")))
#endif

// Lets the compiler check the format string of a printf-style member against its
// arguments (the implicit `this` is argument 1).
#if defined(__MINGW32__)
#define LOGTRACE_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__) || defined(__clang__)
#define LOGTRACE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define LOGTRACE_PRINTF(fmt, args)
#endif

#if defined(_WIN32)
// The platform's own type, declared without <windows.h>; the SDK's later definition
// completes it.
struct _SYSTEMTIME;
typedef struct _SYSTEMTIME SYSTEMTIME;
#else
// Local time as the Win32 type carries it, so that both builds share one logger code.
struct SYSTEMTIME {
    unsigned short wYear;
    unsigned short wMonth;      // 1-12
    unsigned short wDayOfWeek;  // 0 = Sunday ... 6 = Saturday
    unsigned short wDay;        // 1-31
    unsigned short wHour;
    unsigned short wMinute;
    unsigned short wSecond;
    unsigned short wMilliseconds;
};
#endif

namespace logtrace {
namespace os {

// An open file of the platform layer; null when no file is open.
struct FileObject;
typedef FileObject* FileHandle;

// The platform's recursive lock (a critical section on Windows, a recursive pthread
// mutex elsewhere), stored in place so that a logger needs neither OS headers nor heap.
class RecursiveLock {
  public:
    RecursiveLock();
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;
    void Enter();
    void Leave();

  private:
    alignas(16) unsigned char m_Storage[64];
};

}  // namespace os
}  // namespace logtrace

// Naming modes of CSysLog (exactly one in the low six bits) and its option bit.
enum {
    SLM_HOUR = 0x01,          // one file per hour: <prefix>YYYYMMDDHH.log
    SLM_DAY = 0x02,           // one file per day: <prefix>YYYYMMDD.log
    SLM_WEEK = 0x04,          // one file per week: <prefix>YYYYMMWW.log
    SLM_MONTH = 0x08,         // one file per month: <prefix>YYYYMM.log
    SLM_SINGLE_CLEAR = 0x10,  // the path itself, emptied when it reaches the emptying size
    SLM_SINGLE = 0x20,        // the path itself
    SLM_ENCODE = 0x40         // option: message text written in the line encoding
};

// Plain text logger: one timestamped line per Log call, day banners, a hard size limit
// and a single file that is emptied at a size. All members are safe to call from
// several threads; calls on one logger are serialised.
class LOGTRACE_API CSysLog {
  public:
    explicit CSysLog(long long logMaxSize = 0x500000);
    CSysLog(const char* path, long long logMaxSize = 0x500000);
    virtual ~CSysLog();
    CSysLog(const CSysLog&) = delete;
    CSysLog& operator=(const CSysLog&) = delete;

    // Sets the path (prefix or file name) and the emptying size in bytes; keeps the mark.
    void SetLogFilePath(const char* path, long long logMaxSize);
    // Sets the mark (SLM_*), the emptying size in megabytes and the path.
    void SetLogMark(int mark, unsigned int logMaxSizeInMB, const char* path);
    // Sets the emptying size of an SLM_SINGLE_CLEAR file in bytes.
    void SetLogMaxSize(long long logMaxSize);
    // Sets the hard limit: once the file holds this many megabytes, Log fails.
    // 0 or less: no limit.
    void SetMaxLogSizeInMB(int maxSizeInMB);

    // Writes one line; true when it was written (or the logger is switched off).
    bool Log(const char* format, ...) LOGTRACE_PRINTF(2, 3);

  private:
    void FixLogFileName(SYSTEMTIME* time);
    bool OpenLogFile();
    bool CloseLogFile();
    bool ClearLogFile();
    void ResetPeriod();

    int m_Enabled;
    unsigned int m_BannerDay;  // date of the last day banner; 0 = none since the reset
    unsigned int m_PeriodKey;  // the period m_LogFileName stands for; 0 = no name built
    char m_LogPath[256];
    char m_LogFileName[256];
    logtrace::os::FileHandle m_File;
    long long m_LogMaxSize;
    int m_Mark;
    logtrace::os::RecursiveLock m_Lock;
    long long m_LogLimit;  // hard limit in bytes; 0 = none
};

#endif  // LOGTRACE_H

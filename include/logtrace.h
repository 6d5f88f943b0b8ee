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

#include <stdarg.h>
#include <stddef.h>

#include <atomic>

#include "logtrace_failure.h"
#include "logtrace_marks.h"
#include "logtrace_os.h"

namespace logtrace {
struct CallRefusal;
class LineBatch;
class PeriodUpkeep;
class RecordBatch;
class RecordBuffer;
}  // namespace logtrace

// For both loggers:
// - A calling thread needs 64 KiB of stack for a call, besides its own frames: messages
//   are formatted and records composed on the stack, never on the heap.
// - A call is never cancelled half-way (pthread_cancel): a cancellation requested while
//   it waits or writes takes effect at the thread's next cancellation point after it.
// - fork() with other threads inside calls is safe: the child gets every logger free and
//   holds none of its parent's files (POSIX). A child's records, in every form, open the
//   file as any second writer would: they fail while the parent holds it, and go in once
//   the parent has let go of it. Host pthread_atfork handlers may log, in any order.
// - Destroying a logger waits for the call that runs on it; a call that reaches it later
//   (a thread that logs on while the process exits) fails and writes nothing. The shared
//   logger is never destroyed.
// - After a logger's first opening of its path, it refuses a symbolic link there that an
//   account other than the process's own or root owns, and a file with more than one
//   hard link (POSIX): Log returns false and nothing is written or emptied.
// - The directory of a logger's files is looked up once, at the first opening of its path
//   (POSIX): later files of that path go into the directory then opened, whatever links
//   replace a directory on the way and wherever the host's chdir goes.
// - A path longer than 255 bytes is refused, never cut: the setter (or constructor) takes
//   no path, and every Log returns false until a path is set that fits. So is a path
//   whose file name (the path, the period's digits and the extension) would be longer
//   than 255 bytes, when Log builds it.
// - LastFailure tells why the last call failed; SetFailureHandler hears when the logger
//   starts failing and when it recovers.

// Plain text logger: one timestamped line per Log call, day banners, a hard size limit
// and a single file that is emptied at a size. All members are safe to call from
// several threads; calls on one logger are serialised, and the lines of calls that wait
// for one another go to the file in one write.
class LOGTRACE_API CSysLog {
  public:
    explicit CSysLog(long long logMaxSize = 0x500000);
    CSysLog(const char* path, long long logMaxSize = 0x500000);
    virtual ~CSysLog();
    CSysLog(const CSysLog&) = delete;
    CSysLog& operator=(const CSysLog&) = delete;

    // Sets the path (prefix or file name) and the emptying size in bytes; keeps the mark.
    void SetLogFilePath(const char* path, long long logMaxSize);
    // Sets the mark (SLM_*), the emptying size in megabytes and the path. The path's
    // directory is created when missing, one level deep; Log returns false when the file
    // cannot be opened (no permission, another writer holds it).
    void SetLogMark(int mark, unsigned int logMaxSizeInMB, const char* path);
    // Sets the emptying size of an SLM_SINGLE_CLEAR file in bytes.
    void SetLogMaxSize(long long logMaxSize);
    // Sets the hard limit: once the file holds this many megabytes, Log fails.
    // 0 or less: no limit.
    void SetMaxLogSizeInMB(int maxSizeInMB);

    // Retention of old period files (hourly, daily, weekly and monthly names; single files
    // are not concerned). Each rule is off at 0, and all three are off in a new logger:
    // the newest `keepFiles` periods stay; a period that ended more than `keepDays` days
    // ago goes; summed newest first, the periods past `keepTotalMB` megabytes go. Only
    // this logger's own names are considered (its prefix, the digits of its naming mode
    // and its extension, also with ".gz" behind it), earlier runs' files included; the
    // current period, any later one and the one just before it always stay. The sweep
    // runs in the call that opens a new period's file, after its record, and never
    // changes that call's result.
    void SetRetention(unsigned keepFiles, unsigned keepDays, unsigned keepTotalMB);
    // Runs the sweep now: the number of files removed, -1 when the directory cannot be
    // read. A file that cannot be removed (no permission, held by another process) stays
    // and is tried again at the next sweep.
    int RemoveOldFiles();
    // Durable mode (off in a new logger): while on, Log returns true only once the line is
    // on stable storage: one fdatasync (FlushFileBuffers on Windows) after each write of
    // the lines of one or more calls, and a sync of the directory after a new file is
    // created. A sync that fails fails the calls of that write, and their lines are taken
    // away again.
    void SetDurable(bool durable);
    // Compression of closed periods (hourly, daily, weekly and monthly names): 0 turns it
    // off (a new logger), 1-9 is the gzip level (above 9: 9). Each closed period's file
    // NAME becomes NAME.gz: the current period, any later one and the one just before it
    // are never compressed, nor a file that another logger or program holds open (tried
    // again at the next period), nor another logger's names. The call that opens a new
    // period starts a worker thread of low priority that compresses after a random delay
    // (SetCompressionDelay) and never holds the logger's lock; the call does not wait for
    // it. A crash at any step loses nothing: the next pass finishes what was left.
    void SetCompression(int level);
    // The bound of the worker's random delay in seconds (a new logger: 300); 0: none.
    void SetCompressionDelay(unsigned int maxSeconds);
    // Compresses now, in the calling thread, without holding the logger's lock: the number
    // of files replaced by their .gz; 0 when compression is off; -1 when the directory
    // cannot be read.
    int CompressOldFiles();
    // The free-space floor in megabytes (0: off, a new logger): at each period's opening
    // and after each failed write, while the file system has less than this free, this
    // logger's oldest period files go (compressed or not), never the current period, a
    // later one or the one just before it, until the floor is met or none is left.
    void SetMinFreeSpace(unsigned int megabytes);
    // Context (off in a new logger): while on, each line carries the calling thread's
    // context (logtrace_context_push in logtrace_c.h, logtrace::ScopedContext in
    // logtrace.hpp) as a prefix of its message, "[ctx request=42 user=ann] ", also
    // "[ctx] " when the thread has none. The prefix counts toward the message's size.
    void SetWriteContext(bool writeContext);
    // Line escaping (off in a new logger): while on, a line's message is written with CR,
    // LF, the backslash and the other control bytes as \r, \n, \\ and \xHH (and a
    // leading "[ctx" as "\x5Bctx"), behind the separator " |\ " in place of " |  ", so
    // that no message spreads over lines and logtrace-cat gives it back as logged. The
    // escaped message counts toward the line's size. Encoded lines (SLM_ENCODE) are safe
    // as they are and never escaped.
    void SetLineEscape(bool lineEscape);

    // Writes one line; true when it was written, false when it was not (LastFailure says why).
    bool Log(const char* format, ...) LOGTRACE_PRINTF(2, 3);

    // The reason of the last failure: the system's error code (errno on POSIX,
    // GetLastError on Windows; for a failure the logger finds itself, such as a refused
    // path or the hard limit, the platform's nearest code: ENAMETOOLONG, EFBIG ...), and
    // in `text` (cut to `size` bytes, terminated) what failed, on which file and why:
    // "opening /var/log/app/20261226.log: No such file or directory". 0 and "" when the
    // last call that tried to write succeeded; a CSysLogEx call that writes nothing (switched
    // off, filtered out) changes nothing. `text` may be null.
    int LastFailure(char* text, unsigned int size) const;
    // Calls `handler(context, 1, code, text)` when the logger starts failing (a call fails
    // after one that succeeded) and `handler(context, 0, 0, "")` when it recovers, once
    // for each change, never once per failed call. The handler runs in a thread that
    // logged, outside the logger's lock: it may call this logger (LastFailure, Log) or
    // another one. A handler set while the logger fails is told so at once, from the
    // setting thread. Null removes the handler.
    void SetFailureHandler(void (*handler)(void* context, int failing, int code, const char* text),
                           void* context);

  private:
    void FixLogFileName(SYSTEMTIME* time);
    unsigned int PeriodKeyOf(const SYSTEMTIME& time) const;
    bool OpenLogFile();
    bool CloseLogFile();
    bool ClearLogFile();
    void ResetPeriod();
    // Lets go of the directory (and of the opening rules of the path): the path changed.
    void ForgetDirectory();
    int Sweep();
    // After the holder's turn that opened a new period or failed (`failed`: the holder's
    // own call did), never after an ordinary line: the sweep and the rest of a new
    // period's upkeep, and the floor after a write that failed.
    void AfterTurn(bool failed);
    logtrace::PeriodUpkeep* Upkeep();
    void SetEscapeOption();  // m_CallOptions's escape bit, from m_LineEscape and the mark
    // In the child of a fork: the file is the parent's, so the child lets go of it; its
    // next line opens the path again.
    static void AfterForkInChild(void* logger);

    // A call that finds the logger busy queues its formatted line; the holder writes its
    // own line and those queued behind it, each through the steps one call would take,
    // with one write for the lines that go to the file one after another.
    void WriteAlone(logtrace::os::Waiter* self);
    // `spinsLeft`: what remains of the turn's wait for calls to queue.
    void WriteQueued(logtrace::os::Waiter* self, int spinsLeft,
                     logtrace::os::RecursiveLock::Turn turn);
    void AddLine(logtrace::os::Waiter* waiter, logtrace::LineBatch* batch);
    bool PrepareFile(SYSTEMTIME& time);
    bool Joins(const SYSTEMTIME& time, logtrace::LineBatch* batch);
    void WriteBatch(logtrace::LineBatch* batch);
    void RefuseMessage();  // the line did not format: too long, or no memory

    int m_Enabled;
    unsigned int m_BannerDay;  // date of the last day banner; 0 = none since the reset
    unsigned int m_PeriodKey;  // the period m_LogFileName stands for; 0 = no name built
    char m_LogPath[256];
    char m_LogFileName[256];
    logtrace::os::FileHandle m_File;
    // The directory of the first opening since the path was set: later openings look up
    // only the file's name in it. Closed with the path's reset and at destruction.
    logtrace::os::DirHandle m_Dir;
    unsigned int m_SyncDue;  // what of the file's path awaits a sync (durable mode)
    long long m_LogMaxSize;
    int m_Mark;
    logtrace::os::RecursiveLock m_Lock;
    long long m_LogLimit;      // hard limit in bytes; 0 = none
    unsigned int m_CheckedAt;  // the second of the last check that m_File is still at its name
    bool m_LineCut;            // m_File ends inside a line: a line end goes before the next
    logtrace::os::Charset m_Charset;  // of m_File's fixed texts
    unsigned int m_KeepFiles;         // the retention rules; 0: off
    unsigned int m_KeepDays;
    unsigned int m_KeepTotalMB;
    bool m_SweepDue;  // a new period's name was built: the call sweeps after its line
    // A file was opened since the path was set: later openings (a reopen after another
    // program renamed the file, a new period, an emptying) refuse foreign links.
    bool m_OpenedHere;
    bool m_Durable;                    // a write's records are synced before their calls return
    bool m_Created;                    // m_File was created by its opening or emptying
    logtrace::PeriodUpkeep* m_Upkeep;  // compression and the free-space floor; null: none set
    bool m_LineEscape;                 // as set; m_CallOptions says whether lines are escaped
    std::atomic<unsigned int> m_CallOptions;  // what a call reads before its turn
    // Destroyed: a call that still reaches the logger (a thread logging on through the
    // process's exit) opens nothing and fails.
    std::atomic<bool> m_Retired;
    // Why no file name can be had from the path (too long); null when it can.
    const char* m_PathRefusal;
    logtrace::FailureState m_Failure;
    unsigned int m_BatchMark;           // m_Failure's mark at the batch's first line
    logtrace::os::ForkLink m_ForkLink;  // last: registered once the rest is set up
};

// Extended logger: records with level, colour type and user data, as text lines or as an
// XML document that is complete on disk after every record. All members are safe to
// call from several threads; calls on one logger are serialised, and the records of calls
// that wait for one another go to the file in one write.
class LOGTRACE_API CSysLogEx {
  public:
    explicit CSysLogEx(long long logMaxSize = 0x500000);
    CSysLogEx(const char* path, long long logMaxSize = 0x500000);
    virtual ~CSysLogEx();
    CSysLogEx(const CSysLogEx&) = delete;
    CSysLogEx& operator=(const CSysLogEx&) = delete;

    // The process's shared logger, created on first use.
    static CSysLogEx& Instance();

    // Sets the path (prefix or file name) and the emptying size in bytes; keeps the mark.
    void SetLogFilePath(const char* path, long long logMaxSize);
    // Sets the mark (SLX_*), the emptying size in megabytes and the path. Records go to
    // the file only when the mark holds SLX_FILE (SLX_CONSOLE alone only echoes). The
    // path's directory is created when missing, one level deep; Log returns false when
    // the file cannot be opened (no permission, another writer holds it).
    void SetLogMark(unsigned int mark, unsigned int logMaxSizeInMB, const char* path);
    // Sets the emptying size of an SLX_SINGLE_CLEAR file in bytes.
    void SetLogMaxSize(long long logMaxSize);
    // Retention of old period files, as CSysLog's (".xml" names in the XML form).
    void SetRetention(unsigned keepFiles, unsigned keepDays, unsigned keepTotalMB);
    int RemoveOldFiles();
    // Durable mode, as CSysLog's: a record's call returns true once it is on stable storage.
    void SetDurable(bool durable);
    // Compression of closed periods and the free-space floor, as CSysLog's (".xml.gz"
    // names in the XML form).
    void SetCompression(int level);
    void SetCompressionDelay(unsigned int maxSeconds);
    int CompressOldFiles();
    void SetMinFreeSpace(unsigned int megabytes);
    // Context, as CSysLog's: each record's message begins with the calling thread's
    // context, "[ctx request=42] ", in the text and the XML form (inside the dt element,
    // escaped as the message is) and inside an encoded message.
    void SetWriteContext(bool writeContext);
    // Line escaping, as CSysLog's, for text records: the separator is " \| " in place of
    // "  | ". XML documents escape their message text anyway, and encoded records need
    // none: neither changes.
    void SetLineEscape(bool lineEscape);
    // 0 switches the logger off (every Log returns false), anything else on.
    void Enable(int enabled);
    // The level filter: a threshold, or a bit set under SLX_LEVEL_BITS. A new logger's
    // level is 16: records below it are dropped (and their calls return true) until it is
    // set. Records logged without a level are never filtered.
    void SetLevel(unsigned int level);
    unsigned int GetLevel() const;

    // Each writes one record and returns true when it was written, or when nothing was to
    // be written (file output not selected, level filtered out); false when switched off
    // or when writing failed. Calls with flags need SLX_FILE / SLX_CONSOLE in both the
    // flags and the mark. Pass levels as unsigned long and colour types as unsigned char.
    bool Log(const char* messageFormat, ...) LOGTRACE_PRINTF(2, 3);
    bool Log(unsigned long callFlags, const char* messageFormat, ...) LOGTRACE_PRINTF(3, 4);
    bool Log(unsigned long callFlags, unsigned long callLevel, const char* messageFormat, ...)
        LOGTRACE_PRINTF(4, 5);
    bool Log(unsigned long callFlags, unsigned long callLevel, long userData,
             const char* messageFormat, ...) LOGTRACE_PRINTF(5, 6);
    bool Log(unsigned long callFlags, unsigned long callLevel, unsigned char colorType,
             const char* messageFormat, ...) LOGTRACE_PRINTF(5, 6);
    bool Log(unsigned long callFlags, unsigned long callLevel, unsigned char colorType,
             long userData, const char* messageFormat, ...) LOGTRACE_PRINTF(6, 7);
    bool Log(unsigned long callFlags, unsigned char colorType, const char* messageFormat, ...)
        LOGTRACE_PRINTF(4, 5);

    // As CSysLog's.
    int LastFailure(char* text, unsigned int size) const;
    void SetFailureHandler(void (*handler)(void* context, int failing, int code, const char* text),
                           void* context);

  protected:
    bool WriteHead();
    bool WriteTitle(const SYSTEMTIME& time);
    int WriteDocTail();

  private:
    friend struct logtrace::CallRefusal;  // the C interface's refusals are the logger's failures
    struct Record;
    struct PendingRecord;
    bool LogRecord(const Record& record, const char* messageFormat, va_list args)
        LOGTRACE_PRINTF(3, 0);
    // Whether a record goes to the console and to the file, by the mark and the level.
    void Outputs(unsigned int mark, const Record& record, bool* echo, bool* write) const;
    // A call that finds the logger busy queues its formatted message; the holder writes its
    // own record and those queued behind it, each through the steps one call would take,
    // with one write for the records that go to the file one after another.
    bool FormatAndLog(const Record& record, bool echo, bool write, const char* messageFormat,
                      va_list args) LOGTRACE_PRINTF(5, 0);
    void WriteQueued(logtrace::os::Waiter* self, logtrace::os::RecursiveLock::Turn turn);
    void CarryOut(logtrace::os::Waiter* waiter, logtrace::RecordBatch* batch);
    bool Compose(const Record& record, const PendingRecord& pending, const SYSTEMTIME& time);
    bool Joins(const SYSTEMTIME& time) const;
    bool InPeriod(const SYSTEMTIME& time) const;
    void WriteBatch(logtrace::RecordBatch* batch);

    bool ProcFile(SYSTEMTIME& time);
    void FixLogFileName(SYSTEMTIME* time);
    bool OpenLogFile();
    bool InspectXmlDocument(char* buffer, size_t size);
    bool CloseHole(const SYSTEMTIME& time);
    bool ClearLogFile();
    bool CloseLogFile();
    void DropFile();
    // Lets go of the directory (and of the opening rules of the path): the path changed.
    void ForgetDirectory();
    // An opening that did not reach the file whole: the file goes, and its document is
    // due for repair, at the next opening or the next close.
    void DropForRepair();
    int Sweep();
    void AfterTurn(bool failed);
    logtrace::PeriodUpkeep* Upkeep();
    // In the child of a fork: the file is the parent's, so the child lets go of it; its
    // next record opens the path again (and fails while the parent holds the file).
    static void AfterForkInChild(void* logger);

    bool WriteLineHead();
    bool WriteDatetime(const SYSTEMTIME& time);
    bool WriteLevel(unsigned long callLevel);
    bool WriteColorType(const unsigned char& colorType);
    bool WriteUserData(const long& userData);
    bool WriteEncode();
    // `contextSize`: the bytes of the context prefix at the message's start, never escaped.
    bool WriteData(const char* message, size_t contextSize);
    bool WriteLineTail();
    bool IsXml() const { return (m_Mark & SLX_XML) != 0; }
    // An XML document on disk: its records go at the position the logger keeps; anything
    // else (text lines, a pipe) is appended.
    bool WritesAtPositions() const { return IsXml() && !m_Stream; }
    // Sets up what the logger keeps of a file it has just opened or created.
    void TakeFile();

    // The writers append their pieces to the call's record (m_Record) through Put, and
    // Commit hands the whole of it to the OS in one write: an XML document's at
    // m_Position, where the last document tail began; a text file's at its end.
    bool Put(const char* data, size_t size);
    template <size_t N>
    bool PutText(const char (&text)[N]) {
        return Put(text, N - 1);
    }
    // `kept` is how much of the record stays in the file for good: the next write starts
    // behind it (the document tail after it is written over). When the write fails,
    // `*stayed` (when given) is how much of it is in the file (of text lines, what the
    // take-back could not cut away).
    bool Commit(size_t kept, size_t* stayed = nullptr);
    // Writes spaces over `count` bytes that a failed write stored at m_Position, so that no
    // reader finds a record whose call failed, and `withTail`, the document tail of
    // m_DocState behind them; true when they are blank now.
    bool BlankStored(size_t count, bool withTail = false);

    unsigned int m_TitleDay;   // date of the last title block in this file; 0 = none
    unsigned int m_PeriodKey;  // the period m_LogFileName stands for; 0 = no name built
    unsigned int m_DocState;   // DS_* bits: the XML elements open in the file
    char m_LogPath[256];
    char m_LogFileName[256];
    logtrace::os::FileHandle m_File;
    // The directory of the first opening since the path was set: later openings look up
    // only the file's name in it. Closed with the path's reset and at destruction.
    logtrace::os::DirHandle m_Dir;
    unsigned int m_SyncDue;  // what of the file's path awaits a sync (durable mode)
    long long m_LogMaxSize;
    std::atomic<unsigned int> m_Mark;  // also read before a call waits for its turn
    std::atomic<unsigned int> m_Level;
    std::atomic<int> m_Enabled;
    logtrace::os::RecursiveLock m_Lock;
    logtrace::RecordBuffer* m_Record;  // the bytes the running call composes; null between calls
    long long m_Position;              // where the next write of an XML document goes
    long long m_BlankUntil;    // a failed write may have left bytes up to here, to be blanked
    long long m_HeadAt;        // where the document's head begins; -1: behind others' bytes
    unsigned int m_CheckedAt;  // the second of the last check that m_File is still at its name
    bool m_Stream;             // m_File is a pipe or a device: written in order, never read
    logtrace::os::Charset m_Charset;  // of m_File's fixed texts and XML message text
    unsigned int m_KeepFiles;         // the retention rules; 0: off
    unsigned int m_KeepDays;
    unsigned int m_KeepTotalMB;
    bool m_SweepDue;  // a new period's name was built: the call sweeps after its record
    // A file was opened since the path was set: later openings (a reopen after another
    // program renamed the file, a new period, an emptying) refuse foreign links.
    bool m_OpenedHere;
    bool m_Durable;  // a write's records are synced before their calls return
    bool m_Created;  // m_File was created by its opening or emptying
    // The document was closed with its end damaged by a failed write, for its next opening
    // to repair: the next close (before its name or mark changes, or the logger goes)
    // opens it for that.
    bool m_RepairDue;
    logtrace::PeriodUpkeep* m_Upkeep;  // compression and the free-space floor; null: none set
    bool m_EscapeRecord;               // the record being composed is escaped
    std::atomic<unsigned int> m_CallOptions;  // what a call reads before its turn
    std::atomic<bool> m_Retired;              // destroyed, as CSysLog's
    const char* m_PathRefusal;                // as CSysLog's
    logtrace::FailureState m_Failure;
    unsigned int m_BatchMark;           // m_Failure's mark at the batch's first record
    logtrace::os::ForkLink m_ForkLink;  // last: registered once the rest is set up
};

#endif  // LOGTRACE_H

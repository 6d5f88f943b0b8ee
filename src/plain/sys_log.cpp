// CSysLog: construction, settings, the period names and the log file itself.
#include <string.h>

#include <new>

#include "common/call_options.h"
#include "common/log_file.h"
#include "common/logger_refusals.h"
#include "common/period.h"
#include "common/period_upkeep.h"
#include "common/retention.h"
#include "common/section_lock.h"
#include "logtrace.h"
#include "platform/os.h"

using logtrace::CSectionLock;

CSysLog::CSysLog(long long logMaxSize)
    : m_Enabled(1),
      m_BannerDay(0),
      m_PeriodKey(0),
      m_LogPath(),
      m_LogFileName(),
      m_File(nullptr),
      m_Dir(nullptr),
      m_SyncDue(0),
      m_LogMaxSize(logMaxSize),
      m_Mark(0),
      m_LogLimit(0),
      m_CheckedAt(0),
      m_LineCut(false),
      m_Charset(logtrace::os::Charset::kGb),
      m_KeepFiles(0),
      m_KeepDays(0),
      m_KeepTotalMB(0),
      m_SweepDue(false),
      m_OpenedHere(false),
      m_Durable(false),
      m_Created(false),
      m_Upkeep(nullptr),
      m_LineEscape(false),
      m_CallOptions(0),
      m_Retired(false),
      m_PathRefusal(nullptr),
      m_BatchMark(0),
      m_ForkLink(&m_Lock, &CSysLog::AfterForkInChild, this) {}

CSysLog::CSysLog(const char* path, long long logMaxSize) : CSysLog(logMaxSize) {
    m_PathRefusal = logtrace::TakeLoggerPath(m_LogPath, m_LogFileName, path, m_Failure);
}

CSysLog::~CSysLog() {
    if (logtrace::os::ProcessEnding()) {
        m_Retired.store(true, std::memory_order_relaxed);
        return;  // a stopped thread may hold the lock: the file stays as its last line left it
    }
    // After the call that runs now, never under it; also guarded against cancellation.
    CSectionLock lock(m_Lock, true);
    delete m_Upkeep;  // stops its worker first, which never takes the lock
    m_Upkeep = nullptr;
    for (int attempt = 0; attempt < 10 && !CloseLogFile(); ++attempt) {
    }
    logtrace::os::DirectoryClose(m_Dir);
    m_Dir = nullptr;
    m_Retired.store(true, std::memory_order_relaxed);
}

void CSysLog::AfterForkInChild(void* logger) {
    CSysLog& self = *static_cast<CSysLog*>(logger);
    self.m_Failure.AfterForkInChild();
    self.m_Created = false;  // the file is the parent's too: never removed by the child
    if (self.m_Upkeep != nullptr) {
        self.m_Upkeep->worker.ForgetInChild();
    }
    if (self.m_File != nullptr) {
        logtrace::os::FileClose(self.m_File);  // the parent's lock stays with the parent
        self.m_File = nullptr;
    }
}

void CSysLog::SetLogFilePath(const char* path, long long logMaxSize) {
    {
        CSectionLock lock(m_Lock, true);
        m_LogMaxSize = logMaxSize;
        ResetPeriod();
        memset(m_LogFileName, 0, sizeof m_LogFileName);
        m_PathRefusal = logtrace::TakeLoggerPath(m_LogPath, m_LogFileName, path, m_Failure);
        ForgetDirectory();
    }
    m_Failure.Report(m_Lock);
}

void CSysLog::SetLogMark(int mark, unsigned int logMaxSizeInMB, const char* path) {
    {
        CSectionLock lock(m_Lock, true);
        m_Mark = mark;
        SetEscapeOption();
        m_LogMaxSize = static_cast<long long>(logMaxSizeInMB) << 20;
        ResetPeriod();
        // m_LogFileName stays: a mark without a naming mode goes on with the last file.
        m_PathRefusal = logtrace::TakeLoggerPath(m_LogPath, m_LogFileName, path, m_Failure);
        ForgetDirectory();
    }
    m_Failure.Report(m_Lock);
}

int CSysLog::LastFailure(char* text, unsigned int size) const {
    // Read under the lock that the calls write it under; the lock changes nothing seen.
    CSectionLock lock(const_cast<logtrace::os::RecursiveLock&>(m_Lock), true);
    return m_Failure.Copy(text, size);
}

void CSysLog::SetFailureHandler(void (*handler)(void*, int, int, const char*), void* context) {
    {
        CSectionLock lock(m_Lock, true);
        m_Failure.SetHandler(handler, context);
    }
    m_Failure.Report(m_Lock);  // a failure under way, at once
}

void CSysLog::SetLogMaxSize(long long logMaxSize) {
    CSectionLock lock(m_Lock, true);
    m_LogMaxSize = logMaxSize;
}

void CSysLog::SetMaxLogSizeInMB(int maxSizeInMB) {
    CSectionLock lock(m_Lock, true);
    m_LogLimit = maxSizeInMB <= 0 ? 0 : static_cast<long long>(maxSizeInMB) << 20;
}

void CSysLog::SetRetention(unsigned keepFiles, unsigned keepDays, unsigned keepTotalMB) {
    CSectionLock lock(m_Lock, true);
    m_KeepFiles = keepFiles;
    m_KeepDays = keepDays;
    m_KeepTotalMB = keepTotalMB;
}

void CSysLog::SetDurable(bool durable) {
    CSectionLock lock(m_Lock, true);
    // The open file's path may never have been synced: a failure leaves it to the next
    // opening, which syncs it before the next line is acknowledged.
    if (durable && !m_Durable && m_File != nullptr &&
        !logtrace::SyncDueEntries(m_LogFileName, m_Dir, &m_SyncDue)) {
        CloseLogFile();
    }
    m_Durable = durable;
    m_Lock.SleepAtOnce(durable);  // a turn that syncs lasts milliseconds
}

void CSysLog::SetWriteContext(bool writeContext) {
    logtrace::SetCallOption(m_CallOptions, logtrace::kWriteContext, writeContext);
}

void CSysLog::SetLineEscape(bool lineEscape) {
    CSectionLock lock(m_Lock, true);
    m_LineEscape = lineEscape;
    SetEscapeOption();
}

void CSysLog::SetEscapeOption() {
    // A call escapes its line before its turn, without the mark: an encoded line would
    // carry the escapes inside its encoding.
    logtrace::SetCallOption(m_CallOptions, logtrace::kEscapeLines,
                            m_LineEscape && (m_Mark & SLM_ENCODE) == 0);
}

int CSysLog::RemoveOldFiles() {
    CSectionLock lock(m_Lock, true);
    return Sweep();
}

logtrace::PeriodUpkeep* CSysLog::Upkeep() {
    if (m_Upkeep == nullptr) {
        m_Upkeep = new (std::nothrow) logtrace::PeriodUpkeep;  // none: the setting is lost
    }
    return m_Upkeep;
}

void CSysLog::SetCompression(int level) {
    CSectionLock lock(m_Lock, true);
    if (logtrace::PeriodUpkeep* upkeep = Upkeep()) {
        upkeep->SetLevel(level);
    }
}

void CSysLog::SetCompressionDelay(unsigned int maxSeconds) {
    CSectionLock lock(m_Lock, true);
    if (logtrace::PeriodUpkeep* upkeep = Upkeep()) {
        upkeep->maxDelaySeconds = maxSeconds;
    }
}

void CSysLog::SetMinFreeSpace(unsigned int megabytes) {
    CSectionLock lock(m_Lock, true);
    if (logtrace::PeriodUpkeep* upkeep = Upkeep()) {
        upkeep->minFreeMB = megabytes;
    }
}

int CSysLog::CompressOldFiles() {
    // Never cancelled half-way: a cancellation waits for the call's end.
    const logtrace::os::CancelGuard noCancel;
    logtrace::CompressionJob job;
    {
        CSectionLock lock(m_Lock, true);
        if (m_Upkeep == nullptr || m_PathRefusal == logtrace::kPathTooLong ||
            !m_Upkeep->Job(
                {m_LogPath, static_cast<unsigned int>(m_Mark & 0x3f), ".log", "", nullptr}, &job)) {
            return 0;
        }
    }
    SYSTEMTIME now;
    logtrace::os::ReadLocalTime(&now);
    return logtrace::CompressOldPeriods(job, now, nullptr);
}

void CSysLog::AfterTurn(bool failed) {
    const bool opened = m_SweepDue;
    if (opened) {
        Sweep();  // its result is RemoveOldFiles's to report, never the calls'
    }
    if (m_Upkeep != nullptr) {
        const logtrace::PeriodUpkeep::Files files = {
            m_LogPath, static_cast<unsigned int>(m_Mark & 0x3f), ".log",
            m_File != nullptr ? m_LogFileName : "", m_Dir};
        m_Upkeep->AfterTurn(opened, failed, files);
    }
}

int CSysLog::Sweep() {
    m_SweepDue = false;
    if (m_PathRefusal == logtrace::kPathTooLong) {
        return -1;  // no path: nothing of this logger's to look at
    }
    return logtrace::SweepLogger(m_LogPath, m_Dir, static_cast<unsigned int>(m_Mark & 0x3f), ".log",
                                 m_File != nullptr ? m_LogFileName : "",
                                 {m_KeepFiles, m_KeepDays, m_KeepTotalMB});
}

void CSysLog::ForgetDirectory() {
    m_OpenedHere = false;
    logtrace::os::DirectoryClose(m_Dir);
    m_Dir = nullptr;
}

void CSysLog::ResetPeriod() {
    m_BannerDay = 0;
    m_PeriodKey = 0;
    CloseLogFile();  // nothing to do when no file is open
}

unsigned int CSysLog::PeriodKeyOf(const SYSTEMTIME& time) const {
    switch (m_Mark & 0x3f) {
        case SLM_HOUR:
            return logtrace::HourKey(time);
        case SLM_DAY:
            return logtrace::DayKey(time);
        case SLM_WEEK:
            return logtrace::WeekKey(time);
        case SLM_MONTH:
            return logtrace::MonthKey(time);
        case SLM_SINGLE_CLEAR:
        case SLM_SINGLE:
            return 1;
        default:
            return 0;  // no naming mode: the name and the file stay as they are
    }
}

void CSysLog::FixLogFileName(SYSTEMTIME* time) {
    const int mode = m_Mark & 0x3f;
    const unsigned int key = PeriodKeyOf(*time);
    if (key == 0 || key == m_PeriodKey) {
        return;
    }
    CloseLogFile();  // a failed close keeps the old handle in use
    m_PeriodKey = key;
    m_SweepDue = true;
    bool fits = true;
    switch (mode) {
        case SLM_HOUR:
            fits = logtrace::FormatPath(m_LogFileName, "%s%04d%02d%02d%02d.log", m_LogPath,
                                        time->wYear, time->wMonth, time->wDay, time->wHour);
            break;
        case SLM_DAY:
            fits = logtrace::FormatPath(m_LogFileName, "%s%04d%02d%02d.log", m_LogPath, time->wYear,
                                        time->wMonth, time->wDay);
            break;
        case SLM_WEEK:
            fits = logtrace::FormatPath(m_LogFileName, "%s%04d%02d%02d.log", m_LogPath, time->wYear,
                                        time->wMonth, logtrace::GetWeekNo(*time));
            break;
        case SLM_MONTH:
            fits = logtrace::FormatPath(m_LogFileName, "%s%04d%02d.log", m_LogPath, time->wYear,
                                        time->wMonth);
            break;
        default:
            logtrace::CopyPath(m_LogFileName, m_LogPath);
            break;
    }
    if (!fits) {
        m_PathRefusal = logtrace::kNameTooLong;  // until the path is set again
    }
}

bool CSysLog::OpenLogFile() {
    if (m_File != nullptr) {
        return true;
    }
    if (m_LogFileName[0] == '\0') {
        return false;
    }
    if (!logtrace::OpenLogFileNamed(m_LogFileName, &m_Dir, &m_File, m_OpenedHere, m_Durable,
                                    &m_SyncDue, &m_Created)) {
        return false;
    }
    m_OpenedHere = true;
    // What a power loss or a failed write left damaged goes; lines are appended, and a
    // line that a stopped writer left cut short is ended first.
    long long size = 0;
    if (!logtrace::CutDamage(m_File, &size)) {
        logtrace::os::FileClose(m_File);
        m_File = nullptr;
        return false;
    }
    logtrace::os::FileAppendOnly(&m_File);
    m_LineCut = logtrace::EndsInsideALine(m_File, size);
    m_Charset = logtrace::os::HostCharset();
    return true;
}

bool CSysLog::CloseLogFile() {
    if (m_File == nullptr ||
        !logtrace::CloseLogFileNamed(m_LogFileName, m_Dir, m_File, m_Created)) {
        return false;
    }
    m_File = nullptr;
    return true;
}

bool CSysLog::ClearLogFile() {
    if (!CloseLogFile()) {
        return false;
    }
    if (!logtrace::CreateLogFileAgain(m_LogFileName, m_Dir, &m_File, m_OpenedHere, m_Durable,
                                      &m_SyncDue)) {
        return false;
    }
    logtrace::os::FileAppendOnly(&m_File);
    m_Created = true;
    m_LineCut = false;
    m_Charset = logtrace::os::HostCharset();
    return true;
}

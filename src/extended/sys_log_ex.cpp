// CSysLogEx: construction, settings, the switch, the level and the shared instance.
#include <string.h>

#include <new>

#include "common/call_options.h"
#include "common/log_file.h"
#include "common/logger_refusals.h"
#include "common/period_upkeep.h"
#include "common/retention.h"
#include "common/section_lock.h"
#include "extended/shared_logger.h"
#include "logtrace.h"
#include "platform/os.h"

using logtrace::CSectionLock;

CSysLogEx::CSysLogEx(long long logMaxSize)
    : m_TitleDay(0),
      m_PeriodKey(0),
      m_DocState(0),
      m_LogPath(),
      m_LogFileName(),
      m_File(nullptr),
      m_Dir(nullptr),
      m_SyncDue(0),
      m_LogMaxSize(logMaxSize),
      m_Mark(0),
      m_Level(16),
      m_Enabled(1),
      m_Record(nullptr),
      m_Position(0),
      m_BlankUntil(0),
      m_HeadAt(0),
      m_CheckedAt(0),
      m_Stream(false),
      m_Charset(logtrace::os::Charset::kGb),
      m_KeepFiles(0),
      m_KeepDays(0),
      m_KeepTotalMB(0),
      m_SweepDue(false),
      m_OpenedHere(false),
      m_Durable(false),
      m_Created(false),
      m_RepairDue(false),
      m_Upkeep(nullptr),
      m_EscapeRecord(false),
      m_CallOptions(0),
      m_Retired(false),
      m_PathRefusal(nullptr),
      m_BatchMark(0),
      m_ForkLink(&m_Lock, &CSysLogEx::AfterForkInChild, this) {}

CSysLogEx::CSysLogEx(const char* path, long long logMaxSize) : CSysLogEx(logMaxSize) {
    m_PathRefusal = logtrace::TakeLoggerPath(m_LogPath, m_LogFileName, path, m_Failure);
}

CSysLogEx::~CSysLogEx() {
    if (logtrace::os::ProcessEnding()) {
        m_Retired.store(true, std::memory_order_relaxed);
        // A stopped thread may hold the lock, its record half composed: the file stays as
        // the last whole record left it, an XML document complete with its tail.
        return;
    }
    // After the call that runs now, never under it (nor with its record, which lies in that
    // call's stack); also guarded against cancellation.
    CSectionLock lock(m_Lock, true);
    delete m_Upkeep;  // stops its worker first, which never takes the lock
    m_Upkeep = nullptr;
    CloseLogFile();
    logtrace::os::DirectoryClose(m_Dir);
    m_Dir = nullptr;
    m_Retired.store(true, std::memory_order_relaxed);
}

void CSysLogEx::AfterForkInChild(void* logger) {
    CSysLogEx& self = *static_cast<CSysLogEx*>(logger);
    self.m_Failure.AfterForkInChild();
    self.m_Created = false;  // the file is the parent's too: never removed by the child
    if (self.m_Upkeep != nullptr) {
        self.m_Upkeep->worker.ForgetInChild();
    }
    self.DropFile();  // closed without a tail: the file stays the parent's
    self.m_RepairDue = false;
}

namespace {

// The shared logger: made in storage of its own and never destroyed, so that no exit or
// unload closes it under a thread that still logs (its files are complete on disk after
// every record, and durable records synced before their calls return).
alignas(CSysLogEx) unsigned char g_SharedStorage[sizeof(CSysLogEx)];
std::atomic<CSysLogEx*> g_Shared{nullptr};

CSysLogEx& MakeShared() {
    // Made between two forks: a fork never copies it half-made, and no thread waits for
    // the fork's registry inside a static initialisation.
    const logtrace::os::RegistryHold hold;
    CSysLogEx* shared = g_Shared.load(std::memory_order_relaxed);
    if (shared == nullptr) {
        shared = new (g_SharedStorage) CSysLogEx(0x500000);
        g_Shared.store(shared, std::memory_order_release);
    }
    return *shared;
}

}  // namespace

CSysLogEx& CSysLogEx::Instance() {
    CSysLogEx* shared = g_Shared.load(std::memory_order_acquire);
    return shared != nullptr ? *shared : MakeShared();
}

const CSysLogEx* logtrace::SharedLoggerIfMade() {
    return g_Shared.load(std::memory_order_acquire);
}

void CSysLogEx::ForgetDirectory() {
    m_OpenedHere = false;
    logtrace::os::DirectoryClose(m_Dir);
    m_Dir = nullptr;
}

void CSysLogEx::SetLogFilePath(const char* path, long long logMaxSize) {
    {
        CSectionLock lock(m_Lock, true);
        m_LogMaxSize = logMaxSize;
        m_TitleDay = 0;
        m_PeriodKey = 0;
        CloseLogFile();
        memset(m_LogFileName, 0, sizeof m_LogFileName);
        m_PathRefusal = logtrace::TakeLoggerPath(m_LogPath, m_LogFileName, path, m_Failure);
        ForgetDirectory();
    }
    m_Failure.Report(m_Lock);
}

void CSysLogEx::SetLogMark(unsigned int mark, unsigned int logMaxSizeInMB, const char* path) {
    {
        CSectionLock lock(m_Lock, true);
        if (m_RepairDue) {
            CloseLogFile();  // a document that a failed write damaged is closed as it was written
        }
        m_Mark = mark;  // then: the tail written at the close of an open file follows the new mark
        m_LogMaxSize = static_cast<long long>(logMaxSizeInMB) << 20;
        m_TitleDay = 0;
        m_PeriodKey = 0;
        CloseLogFile();
        // m_LogFileName stays: a mark without a naming mode goes on with the last file.
        m_PathRefusal = logtrace::TakeLoggerPath(m_LogPath, m_LogFileName, path, m_Failure);
        ForgetDirectory();
    }
    m_Failure.Report(m_Lock);
}

int CSysLogEx::LastFailure(char* text, unsigned int size) const {
    // Read under the lock that the calls write it under; the lock changes nothing seen.
    CSectionLock lock(const_cast<logtrace::os::RecursiveLock&>(m_Lock), true);
    return m_Failure.Copy(text, size);
}

void CSysLogEx::SetFailureHandler(void (*handler)(void*, int, int, const char*), void* context) {
    {
        CSectionLock lock(m_Lock, true);
        m_Failure.SetHandler(handler, context);
    }
    m_Failure.Report(m_Lock);  // a failure under way, at once
}

void CSysLogEx::SetLogMaxSize(long long logMaxSize) {
    CSectionLock lock(m_Lock, true);
    m_LogMaxSize = logMaxSize;
}

void CSysLogEx::SetRetention(unsigned keepFiles, unsigned keepDays, unsigned keepTotalMB) {
    CSectionLock lock(m_Lock, true);
    m_KeepFiles = keepFiles;
    m_KeepDays = keepDays;
    m_KeepTotalMB = keepTotalMB;
}

void CSysLogEx::SetDurable(bool durable) {
    CSectionLock lock(m_Lock, true);
    // The open file's path may never have been synced: a failure leaves it to the next
    // opening, which syncs it before the next record is acknowledged.
    if (durable && !m_Durable && m_File != nullptr &&
        !logtrace::SyncDueEntries(m_LogFileName, m_Dir, &m_SyncDue)) {
        CloseLogFile();
    }
    m_Durable = durable;
    m_Lock.SleepAtOnce(durable);  // a turn that syncs lasts milliseconds
}

int CSysLogEx::RemoveOldFiles() {
    CSectionLock lock(m_Lock, true);
    return Sweep();
}

logtrace::PeriodUpkeep* CSysLogEx::Upkeep() {
    if (m_Upkeep == nullptr) {
        m_Upkeep = new (std::nothrow) logtrace::PeriodUpkeep;  // none: the setting is lost
    }
    return m_Upkeep;
}

void CSysLogEx::SetCompression(int level) {
    CSectionLock lock(m_Lock, true);
    if (logtrace::PeriodUpkeep* upkeep = Upkeep()) {
        upkeep->SetLevel(level);
    }
}

void CSysLogEx::SetCompressionDelay(unsigned int maxSeconds) {
    CSectionLock lock(m_Lock, true);
    if (logtrace::PeriodUpkeep* upkeep = Upkeep()) {
        upkeep->maxDelaySeconds = maxSeconds;
    }
}

void CSysLogEx::SetMinFreeSpace(unsigned int megabytes) {
    CSectionLock lock(m_Lock, true);
    if (logtrace::PeriodUpkeep* upkeep = Upkeep()) {
        upkeep->minFreeMB = megabytes;
    }
}

int CSysLogEx::CompressOldFiles() {
    // Never cancelled half-way: a cancellation waits for the call's end.
    const logtrace::os::CancelGuard noCancel;
    logtrace::CompressionJob job;
    {
        CSectionLock lock(m_Lock, true);
        if (m_Upkeep == nullptr || m_PathRefusal == logtrace::kPathTooLong ||
            !m_Upkeep->Job({m_LogPath, m_Mark & 0xff, IsXml() ? ".xml" : ".log", "", nullptr},
                           &job)) {
            return 0;
        }
    }
    SYSTEMTIME now;
    logtrace::os::ReadLocalTime(&now);
    return logtrace::CompressOldPeriods(job, now, nullptr);
}

void CSysLogEx::AfterTurn(bool failed) {
    const bool opened = m_SweepDue;
    if (opened) {
        Sweep();  // its result is RemoveOldFiles's to report, never the calls'
    }
    if (m_Upkeep != nullptr) {
        const logtrace::PeriodUpkeep::Files files = {m_LogPath, m_Mark & 0xff,
                                                     IsXml() ? ".xml" : ".log",
                                                     m_File != nullptr ? m_LogFileName : "", m_Dir};
        m_Upkeep->AfterTurn(opened, failed, files);
    }
}

int CSysLogEx::Sweep() {
    m_SweepDue = false;
    if (m_PathRefusal == logtrace::kPathTooLong) {
        return -1;  // no path: nothing of this logger's to look at
    }
    return logtrace::SweepLogger(m_LogPath, m_Dir, m_Mark & 0xff, IsXml() ? ".xml" : ".log",
                                 m_File != nullptr ? m_LogFileName : "",
                                 {m_KeepFiles, m_KeepDays, m_KeepTotalMB});
}

void CSysLogEx::SetWriteContext(bool writeContext) {
    logtrace::SetCallOption(m_CallOptions, logtrace::kWriteContext, writeContext);
}

void CSysLogEx::SetLineEscape(bool lineEscape) {
    logtrace::SetCallOption(m_CallOptions, logtrace::kEscapeLines, lineEscape);
}

void CSysLogEx::Enable(int enabled) {
    m_Enabled.store(enabled, std::memory_order_relaxed);
}

void CSysLogEx::SetLevel(unsigned int level) {
    m_Level.store(level, std::memory_order_relaxed);
}

unsigned int CSysLogEx::GetLevel() const {
    return m_Level.load(std::memory_order_relaxed);
}

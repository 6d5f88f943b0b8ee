// CSysLogEx: construction, settings, the switch, the level and the shared instance.
#include <string.h>

#include "common/log_file.h"
#include "common/retention.h"
#include "common/section_lock.h"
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
      m_ForkLink(&m_Lock, &CSysLogEx::AfterForkInChild, this) {}

CSysLogEx::CSysLogEx(const char* path, long long logMaxSize) : CSysLogEx(logMaxSize) {
    logtrace::CopyPathWhole(m_LogPath, path);
}

CSysLogEx::~CSysLogEx() {
    CloseLogFile();
}

void CSysLogEx::AfterForkInChild(void* logger) {
    CSysLogEx& self = *static_cast<CSysLogEx*>(logger);
    self.m_Created = false;  // the file is the parent's too: never removed by the child
    if (self.IsXml()) {
        self.DropFile();  // closed without its tail: the document stays the parent's
        self.m_RepairDue = false;
    }
}

CSysLogEx& CSysLogEx::Instance() {
    // Constructed once, also when the first calls race; destroyed at unload.
    static CSysLogEx shared(0x500000);
    return shared;
}

void CSysLogEx::SetLogFilePath(const char* path, long long logMaxSize) {
    CSectionLock lock(m_Lock, true);
    m_LogMaxSize = logMaxSize;
    m_TitleDay = 0;
    m_PeriodKey = 0;
    CloseLogFile();
    memset(m_LogFileName, 0, sizeof m_LogFileName);
    logtrace::CopyPathWhole(m_LogPath, path);
    m_OpenedHere = false;
}

void CSysLogEx::SetLogMark(unsigned int mark, unsigned int logMaxSizeInMB, const char* path) {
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
    logtrace::CopyPathWhole(m_LogPath, path);
    m_OpenedHere = false;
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
    m_Durable = durable;
    m_Lock.SleepAtOnce(durable);  // a turn that syncs lasts milliseconds
}

int CSysLogEx::RemoveOldFiles() {
    CSectionLock lock(m_Lock, true);
    return Sweep();
}

int CSysLogEx::Sweep() {
    m_SweepDue = false;
    return logtrace::SweepLogger(m_LogPath, m_Mark & 0xff, IsXml() ? ".xml" : ".log",
                                 m_File != nullptr ? m_LogFileName : "",
                                 {m_KeepFiles, m_KeepDays, m_KeepTotalMB});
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

// CSysLogEx::Log: the seven overloads, the console echo, the filters and the record.
#include <stdio.h>
#include <string.h>

#include "common/section_lock.h"
#include "extended/doc_state.h"
#include "logtrace.h"
#include "platform/os.h"

namespace os = logtrace::os;

namespace {

// The bytes WriteDocTail writes when all its closers succeed.
int ExpectedDocTail(unsigned int docState, bool xml) {
    if (!xml) {
        return 0;
    }
    return ((docState & logtrace::DS_LOG) != 0 ? 8 : 0) +
           ((docState & logtrace::DS_DAY) != 0 ? 8 : 0) +
           ((docState & logtrace::DS_DOC) != 0 ? 8 : 0);
}

}  // namespace

// What an overload passes on besides the message.
struct CSysLogEx::Record {
    bool hasFlags;
    unsigned long flags;
    bool hasLevel;
    unsigned long level;
    const unsigned char* colorType;  // null: the overload takes none
    const long* userData;            // null: the overload takes none
};

bool CSysLogEx::LogRecord(const Record& record, const char* messageFormat, va_list args) {
    if (messageFormat == nullptr) {
        return false;
    }
    logtrace::CSectionLock lock(m_Lock, true);
    const unsigned int mark = m_Mark;
    const bool echo =
        (mark & SLX_CONSOLE) != 0 && (!record.hasFlags || (record.flags & SLX_CONSOLE) != 0);
    bool write = (mark & SLX_FILE) != 0 && (!record.hasFlags || (record.flags & SLX_FILE) != 0);
    if (write && record.hasLevel) {
        const unsigned int level = static_cast<unsigned int>(record.level);
        const unsigned int filter = m_Level.load(std::memory_order_relaxed);
        write = (mark & SLX_LEVEL_BITS) != 0 ? (level & filter) != 0 : level >= filter;
    }
    if (!echo && !write) {
        return true;  // nothing to show: the message is not even formatted
    }
    char message[4096];
    if (vsnprintf(message, sizeof message, messageFormat, args) < 0) {
        message[0] = '\0';
    }
    if (echo) {
        os::ConsoleWriteLine(message, strlen(message));
    }
    if (!write) {
        return true;
    }
    SYSTEMTIME now;
    os::ReadLocalTime(&now);
    if (!ProcFile(now) || (m_UnfinishedAt >= 0 && !ReturnToUnfinished())) {
        return false;
    }
    const long long start = m_Position;
    const unsigned int state = m_DocState;
    if (!WriteLineHead() || !WriteDatetime(now) ||
        !WriteLevel(record.hasLevel ? record.level : 1) ||
        (record.colorType != nullptr && !WriteColorType(*record.colorType)) ||
        (record.userData != nullptr && !WriteUserData(*record.userData)) || !WriteData(message) ||
        !WriteLineTail()) {
        m_UnfinishedAt = start;  // the next record, or the closing, starts over this one
        m_UnfinishedState = state;
        return false;
    }
    // The closing tags go after every record, and the next record starts over them. A
    // tail cut short, or one that cannot be stepped back over, is gone over the same way.
    const long long tailAt = m_Position;
    const int tail = WriteDocTail();
    if (tail != ExpectedDocTail(m_DocState, IsXml()) ||
        (tail != 0 && !Seek(-tail, os::SeekOrigin::kCurrent))) {
        m_UnfinishedAt = tailAt;
        m_UnfinishedState = m_DocState;
    }
    return true;
}

bool CSysLogEx::Log(const char* messageFormat, ...) {
    if (m_Enabled.load(std::memory_order_relaxed) == 0) {
        return false;  // switched off: the call does nothing else
    }
    va_list args;
    va_start(args, messageFormat);
    const bool result = LogRecord({false, 0, false, 0, nullptr, nullptr}, messageFormat, args);
    va_end(args);
    return result;
}

bool CSysLogEx::Log(unsigned long callFlags, const char* messageFormat, ...) {
    if (m_Enabled.load(std::memory_order_relaxed) == 0) {
        return false;  // switched off: the call does nothing else
    }
    va_list args;
    va_start(args, messageFormat);
    const bool result =
        LogRecord({true, callFlags, false, 0, nullptr, nullptr}, messageFormat, args);
    va_end(args);
    return result;
}

bool CSysLogEx::Log(unsigned long callFlags, unsigned long callLevel, const char* messageFormat,
                    ...) {
    if (m_Enabled.load(std::memory_order_relaxed) == 0) {
        return false;  // switched off: the call does nothing else
    }
    va_list args;
    va_start(args, messageFormat);
    const bool result =
        LogRecord({true, callFlags, true, callLevel, nullptr, nullptr}, messageFormat, args);
    va_end(args);
    return result;
}

bool CSysLogEx::Log(unsigned long callFlags, unsigned long callLevel, long userData,
                    const char* messageFormat, ...) {
    if (m_Enabled.load(std::memory_order_relaxed) == 0) {
        return false;  // switched off: the call does nothing else
    }
    va_list args;
    va_start(args, messageFormat);
    const bool result =
        LogRecord({true, callFlags, true, callLevel, nullptr, &userData}, messageFormat, args);
    va_end(args);
    return result;
}

bool CSysLogEx::Log(unsigned long callFlags, unsigned long callLevel, unsigned char colorType,
                    const char* messageFormat, ...) {
    if (m_Enabled.load(std::memory_order_relaxed) == 0) {
        return false;  // switched off: the call does nothing else
    }
    va_list args;
    va_start(args, messageFormat);
    const bool result =
        LogRecord({true, callFlags, true, callLevel, &colorType, nullptr}, messageFormat, args);
    va_end(args);
    return result;
}

bool CSysLogEx::Log(unsigned long callFlags, unsigned long callLevel, unsigned char colorType,
                    long userData, const char* messageFormat, ...) {
    if (m_Enabled.load(std::memory_order_relaxed) == 0) {
        return false;  // switched off: the call does nothing else
    }
    va_list args;
    va_start(args, messageFormat);
    const bool result =
        LogRecord({true, callFlags, true, callLevel, &colorType, &userData}, messageFormat, args);
    va_end(args);
    return result;
}

bool CSysLogEx::Log(unsigned long callFlags, unsigned char colorType, const char* messageFormat,
                    ...) {
    if (m_Enabled.load(std::memory_order_relaxed) == 0) {
        return false;  // switched off: the call does nothing else
    }
    va_list args;
    va_start(args, messageFormat);
    const bool result =
        LogRecord({true, callFlags, false, 0, &colorType, nullptr}, messageFormat, args);
    va_end(args);
    return result;
}

// CSysLogEx::Log: the seven overloads, the console echo, the filters and the record.
#include <stdio.h>
#include <string.h>

#include "common/charset.h"
#include "common/log_file.h"
#include "common/section_lock.h"
#include "extended/doc_state.h"
#include "extended/document_format.h"
#include "extended/record_buffer.h"
#include "logtrace.h"
#include "platform/os.h"

namespace os = logtrace::os;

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
    char message[logtrace::kMaxMessage + 1];
    const int length = vsnprintf(message, sizeof message, messageFormat, args);
    if (length < 0) {
        message[0] = '\0';
    } else if (static_cast<size_t>(length) > logtrace::kMaxMessage) {
        // Cut at a character's end, in the host's character set.
        message[logtrace::WholeCharacters(message, logtrace::kMaxMessage, os::HostCharset())] =
            '\0';
    }
    if (echo) {
        os::ConsoleWriteLine(message, strlen(message));
    }
    if (!write) {
        return true;
    }
    // The whole of what this call writes, composed first and then written at once: a
    // reader or a crash sees the record whole or not at all.
    logtrace::RecordBuffer bytes;
    m_Record = &bytes;
    const bool written = ComposeAndCommit(record, message);
    m_Record = nullptr;
    return written;
}

bool CSysLogEx::ComposeAndCommit(const Record& record, const char* message) {
    SYSTEMTIME now;
    os::ReadLocalTime(&now);
    if (!ProcFile(now)) {
        return false;
    }
    const unsigned int state = m_DocState;
    const bool opening = m_Record->Size() > 0;  // the head, closers or a title go first
    if (WriteLineHead() && WriteDatetime(now) && WriteLevel(record.hasLevel ? record.level : 1) &&
        (record.colorType == nullptr || WriteColorType(*record.colorType)) &&
        (record.userData == nullptr || WriteUserData(*record.userData)) && WriteData(message) &&
        WriteLineTail()) {
        // The closing tags go after every record, and the next record starts over them. A
        // pipe gets them once, at the close.
        const size_t kept = m_Record->Size();
        if (m_Stream || WriteDocTail() == logtrace::ExpectedDocTail(m_DocState, IsXml())) {
            if (Commit(kept)) {
                return true;
            }
        }
    }
    if (opening) {
        // A head, title block or repair that did not reach the file whole: the next record
        // opens the file again, and the opening repairs its end.
        DropFile();
    } else {
        m_DocState = state;  // the next record starts over this one
    }
    return false;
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

// CSysLogEx document writers: the head, title blocks, records and the document tail of
// the XML and text forms, each piece written at the current file position.
#include <stdio.h>
#include <string.h>

#include "common/encode.h"
#include "common/fixed_texts.h"
#include "common/log_file.h"
#include "extended/doc_state.h"
#include "extended/document_head.h"
#include "extended/xml_ending.h"
#include "extended/xml_text.h"
#include "logtrace.h"
#include "platform/os.h"

using namespace logtrace;

namespace {

const char kXmlTitleOpen[] = "<day>\r\n<title>\r\n<splite>" LOGTRACE_TRACE_BANNER "</splite>\r\n";
const char kXmlTitleClose[] =
    "<copyright>Copyright (C) Quorvantis.</copyright>\r\n</title>\r\n<log>\r\n";
const char kTextTitleOpen[] = "\r\n\r\n" LOGTRACE_TRACE_BANNER "\r\n\r\n";
const char kTextCopyright[] = "\t\t\tCopyright (C) Quorvantis.\r\n";

const char kLineOpen[] = "<ln>\r\n";
const char kLineCloseOpen[] = "</ln>\r\n<ln>\r\n";
const char kLineClose[] = "</ln>\r\n";
const char kLogClose[] = "</log>\r\n";
const char kDayClose[] = "</day>\r\n";
const char kDocClose[] = "</doc>\r\n";

// The encoding of the longest message a call formats (4095 bytes), with its terminator.
constexpr unsigned int kMaxMessage = 4095;
constexpr size_t kEncodedCapacity = EncodedLength(kMaxMessage) + 1;

}  // namespace

bool CSysLogEx::WriteHead() {
    if (m_File == nullptr) {
        return false;
    }
    if (!IsXml()) {
        return true;
    }
    if (!PutText(kDeclaration) || !PutText(kStylesheet) || !PutText(kDocOpen)) {
        return false;
    }
    m_DocState |= DS_DOC;
    return true;
}

bool CSysLogEx::WriteTitle(const SYSTEMTIME& time) {
    const bool xml = IsXml();
    if (xml) {
        // Whatever the last day left open is closed before the new day.
        if ((m_DocState & DS_LINE) != 0) {
            if (!PutText(kLineClose)) {
                return false;
            }
            m_DocState &= ~DS_LINE;
        }
        if ((m_DocState & DS_LOG) != 0) {
            if (!PutText(kLogClose)) {
                return false;
            }
            m_DocState &= ~DS_LOG;
        }
        if ((m_DocState & DS_DAY) != 0) {
            if (!PutText(kDayClose)) {
                return false;
            }
            m_DocState &= ~DS_DAY;
        }
        if (!PutText(kXmlTitleOpen)) {
            return false;
        }
        m_DocState |= DS_DAY | DS_TITLE;
    } else if (!PutText(kTextTitleOpen)) {
        return false;
    }
    if (time.wDayOfWeek < 7) {
        char piece[128];
        const int size =
            snprintf(piece, sizeof piece,
                     xml ? "<date>%s %04d/%02d/%02d</date>\r\n" : "\t\t\t%s %04d/%02d/%02d\r\n",
                     kWeekdayNames[time.wDayOfWeek], time.wYear, time.wMonth, time.wDay);
        if (!Put(piece, static_cast<size_t>(size))) {
            return false;
        }
    }
    if (xml) {
        if (!PutText(kXmlTitleClose)) {
            return false;
        }
        m_DocState = (m_DocState & ~DS_TITLE) | DS_LOG;
        return true;
    }
    return PutText(kTextCopyright) && PutText(kRuleLines);
}

int CSysLogEx::WriteDocTail() {
    if (!IsXml()) {
        return 0;
    }
    // A closer that fails is not counted; the next one is still tried.
    int written = 0;
    if ((m_DocState & DS_LOG) != 0 && PutText(kLogClose)) {
        written += static_cast<int>(sizeof kLogClose - 1);
    }
    if ((m_DocState & DS_DAY) != 0 && PutText(kDayClose)) {
        written += static_cast<int>(sizeof kDayClose - 1);
    }
    if ((m_DocState & DS_DOC) != 0 && PutText(kDocClose)) {
        written += static_cast<int>(sizeof kDocClose - 1);
    }
    return written;
}

bool CSysLogEx::CloseLogFile() {
    if (m_File == nullptr) {
        return true;
    }
    // Over the tail the last record left, so that the document ends complete; where a
    // record failed part-way, over that record.
    if (m_UnfinishedAt < 0 || ReturnToUnfinished()) {
        WriteDocTail();
    }
    DropFile();  // closed in any case; a failure has nothing left to act on
    return true;
}

bool CSysLogEx::Put(const char* data, size_t size) {
    if (!os::FileWrite(m_File, data, size)) {
        return false;  // the position is unknown now: the next write seeks first
    }
    m_Position += static_cast<long long>(size);
    return true;
}

bool CSysLogEx::Seek(long long distance, os::SeekOrigin origin) {
    return os::FileSeek(m_File, distance, origin, &m_Position);
}

bool CSysLogEx::ReturnToUnfinished() {
    long long size = 0;
    char buffer[kInspectBufferSize];
    if (!os::FileSize(m_File, &size) || !BlankRange(m_File, m_UnfinishedAt, size, buffer) ||
        !Seek(m_UnfinishedAt, os::SeekOrigin::kBegin)) {
        return false;
    }
    m_DocState = m_UnfinishedState;
    m_UnfinishedAt = -1;
    return true;
}

bool CSysLogEx::WriteLineHead() {
    if (!IsXml()) {
        return true;
    }
    // A record left open by a failed call is closed in the same write.
    const bool open = (m_DocState & DS_LINE) != 0;
    if (!(open ? PutText(kLineCloseOpen) : PutText(kLineOpen))) {
        return false;
    }
    m_DocState |= DS_LINE;
    return true;
}

bool CSysLogEx::WriteDatetime(const SYSTEMTIME& time) {
    char piece[32];
    size_t size;
    if (IsXml()) {
        memcpy(piece, "<tm>", 4);
        WriteClockText(piece + 4, time);
        memcpy(piece + 16, "</tm>\r\n", 7);
        size = 23;
    } else {
        WriteClockText(piece, time);
        if ((m_Mark & SLX_ENCODE) != 0) {
            piece[12] = ' ';
            memcpy(piece + 13, kEncodedBar, 2);
            piece[15] = ' ';
        } else {
            memcpy(piece + 12, "  | ", 4);
        }
        size = 16;
    }
    return Put(piece, size);
}

bool CSysLogEx::WriteLevel(unsigned long callLevel) {
    if (!IsXml()) {
        return true;
    }
    char piece[128];
    // The level's 32 bits read as a signed number: the top bit shows as a minus sign.
    const int size = snprintf(piece, sizeof piece, "<lv>%d</lv>\r\n",
                              static_cast<int>(static_cast<unsigned int>(callLevel)));
    return Put(piece, static_cast<size_t>(size));
}

bool CSysLogEx::WriteColorType(const unsigned char& colorType) {
    if (!IsXml()) {
        return true;
    }
    char piece[128];
    const int size = snprintf(piece, sizeof piece, "<ct>%d</ct>\r\n", colorType);
    return Put(piece, static_cast<size_t>(size));
}

bool CSysLogEx::WriteUserData(const long& userData) {
    if (!IsXml()) {
        return true;
    }
    char piece[128];
    const int size = snprintf(piece, sizeof piece, "<ud>%ld</ud>\r\n", userData);
    return Put(piece, static_cast<size_t>(size));
}

bool CSysLogEx::WriteEncode() {
    return !IsXml() || PutText("<ec>1</ec>\r\n");
}

bool CSysLogEx::WriteData(const char* message) {
    const bool xml = IsXml();
    size_t size = strlen(message);
    const char* text = message;
    char encoded[kEncodedCapacity];
    if ((m_Mark & SLX_ENCODE) != 0) {
        if (!WriteEncode()) {
            return false;
        }
        // The whole message: one of the longest that a call formats needs 5461 characters.
        if (size > kMaxMessage) {
            size = kMaxMessage;
        }
        size = static_cast<size_t>(Encode(message, static_cast<unsigned int>(size), encoded));
        text = encoded;
    }
    if (xml) {
        return PutText("<dt>") && WriteXmlText(m_File, text, size, &m_Position) &&
               PutText("</dt>\r\n");
    }
    return Put(text, size) && PutText("\r\n");
}

bool CSysLogEx::WriteLineTail() {
    if (!IsXml()) {
        return true;
    }
    if (!PutText(kLineClose)) {
        return false;
    }
    m_DocState &= ~DS_LINE;
    return true;
}

// CSysLogEx document writers: the head, title blocks, records and the document tail of
// the XML and text forms, each piece appended to the call's record, and the one write
// that hands the record to the OS.
#include <stdio.h>
#include <string.h>

#include "common/compiler.h"
#include "common/encode.h"
#include "common/fixed_texts.h"
#include "common/line_escape.h"
#include "common/log_file.h"
#include "extended/doc_state.h"
#include "extended/document_format.h"
#include "extended/record_buffer.h"
#include "extended/xml_ending.h"
#include "extended/xml_text.h"
#include "logtrace.h"
#include "platform/os.h"

using namespace logtrace;

bool CSysLogEx::WriteHead() {
    if (m_File == nullptr) {
        return false;
    }
    if (!IsXml()) {
        return true;
    }
    const Text& declaration = TextsOf(m_Charset).declaration;
    if (!Put(declaration.data, declaration.size) || !PutText(kStylesheet) || !PutText(kDocOpen)) {
        return false;
    }
    m_DocState |= DS_DOC;
    return true;
}

bool CSysLogEx::WriteTitle(const SYSTEMTIME& time) {
    const bool xml = IsXml();
    const FixedTexts& texts = TextsOf(m_Charset);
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
        if (!Put(texts.xmlTitleOpen.data, texts.xmlTitleOpen.size)) {
            return false;
        }
        m_DocState |= DS_DAY | DS_TITLE;
    } else if (!Put(texts.textTitleOpen.data, texts.textTitleOpen.size)) {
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
    return PutText(kTextCopyright) && Put(texts.ruleLines.data, texts.ruleLines.size);
}

int CSysLogEx::WriteDocTail() {
    if (!IsXml()) {
        return 0;
    }
    int written = 0;
    if ((m_DocState & DS_LOG) != 0 && PutText(kLogClose)) {
        written += static_cast<int>(TextLength(kLogClose));
    }
    if ((m_DocState & DS_DAY) != 0 && PutText(kDayClose)) {
        written += static_cast<int>(TextLength(kDayClose));
    }
    if ((m_DocState & DS_DOC) != 0 && PutText(kDocClose)) {
        written += static_cast<int>(TextLength(kDocClose));
    }
    return written;
}

namespace {

// Runs `close` with a record of its own in `*slot`: a closing outside a logging call (a
// setter, the destructor) has no call's record to compose in. Kept out of line, so that
// a call's stack never holds two records.
template <typename Close>
LOGTRACE_NOINLINE void WithOwnRecord(RecordBuffer** slot, Close close) {
    RecordBuffer own;
    *slot = &own;
    close();
    *slot = nullptr;
}

}  // namespace

bool CSysLogEx::CloseLogFile() {
    // A document left for its next opening to repair gets no more records under this name
    // (the name may change next): it is opened now, once, and the opening's repair goes out
    // with the tail below.
    const bool reopen = m_RepairDue;
    m_RepairDue = false;
    if (m_File == nullptr && !reopen) {
        return true;
    }
    const auto close = [this, reopen] {
        // Its end on disk lacks at least the document's closing tag, so the tail goes out
        // even when the repair itself puts nothing before it.
        if (reopen && !OpenLogFile()) {
            return;
        }
        // A document that another program cut short: mended now, or there is nothing left
        // to close.
        const bool cut = WritesAtPositions() && m_HeadAt >= 0 && os::FileZeroAt(m_File, m_HeadAt);
        if (cut) {
            SYSTEMTIME now;
            os::ReadLocalTime(&now);
            CloseHole(now);
        }
        if (m_File == nullptr || (WritesAtPositions() && os::FileShrunkBelow(m_File, m_Position))) {
            DropFile();
            return;
        }
        // The tail once more: where the last record left it, over what a failed write left
        // behind that, and behind what the call composed for this file so far. A stream has
        // had no tail yet.
        if (IsXml() &&
            (reopen || m_Stream || cut || m_BlankUntil > m_Position || m_Record->Size() > 0)) {
            WriteDocTail();
            Commit(0);  // closed in any case; a failure has nothing left to act on
        }
        DropFile();
    };
    if (m_Record != nullptr) {
        close();
    } else {
        WithOwnRecord(&m_Record, close);
    }
    return true;
}

bool CSysLogEx::Put(const char* data, size_t size) {
    return m_Record->Append(data, size);
}

bool CSysLogEx::Commit(size_t kept, size_t* stayed) {
    RecordBuffer& record = *m_Record;
    if (record.Size() == 0) {
        return true;
    }
    if (!WritesAtPositions()) {
        // Text lines, and anything bound for a pipe or a device, go at the end as it is; a
        // part of them that a failed write left there is cut away again.
        bool takenBack = true;
        if (AppendWhole(m_File, record.Data(), record.Size(), &takenBack, stayed, m_Durable)) {
            return true;
        }
        if (!takenBack) {
            DropFile();  // the opening ends the cut line, or takes the cut record away
        }
        return false;
    }
    // Over whatever a failed write left behind the last complete part.
    if (!BlankRange(&record, m_Position, m_BlankUntil)) {
        return false;
    }
    // Durable: the records go first, and the document tail behind them only once they are
    // synced. A reader takes a record for whole once what follows it shows its write was
    // (the next record, or the tail), so none is read before its call can succeed; a sync
    // that fails leaves them unacknowledged, to be blanked or written over as those of a
    // failed write are.
    const long long reached = m_Position + static_cast<long long>(record.Size());
    const size_t first = m_Durable && kept > 0 ? kept : record.Size();
    if (!os::FileWriteAt(m_File, record.Data(), first, m_Position, stayed) ||
        (m_Durable && !os::FileSync(m_File))) {
        m_BlankUntil = reached > m_BlankUntil ? reached : m_BlankUntil;
        return false;
    }
    // The records are on stable storage: a tail that does not get out is written again by
    // the next record, or at the close.
    const bool tailOut = first == record.Size() ||
                         os::FileWriteAt(m_File, record.Data() + first, record.Size() - first,
                                         m_Position + static_cast<long long>(first));
    m_Position += static_cast<long long>(kept);
    m_BlankUntil = tailOut ? 0 : reached;
    return true;
}

void CSysLogEx::DropFile() {
    if (m_File != nullptr) {
        CloseLogFileNamed(m_LogFileName, m_Dir, m_File, m_Created);
        m_File = nullptr;
    }
    if (m_Record != nullptr) {
        m_Record->Clear();  // what was composed for the file goes with it
    }
    m_DocState = 0;
    m_Position = 0;
    m_BlankUntil = 0;
    m_Stream = false;
}

bool CSysLogEx::BlankStored(size_t count, bool withTail) {
    RecordBuffer& blanks = *m_Record;
    blanks.Clear();
    if (!blanks.Fill(' ', count) ||
        (withTail && WriteDocTail() != ExpectedDocTail(m_DocState, IsXml())) ||
        !os::FileWriteAt(m_File, blanks.Data(), blanks.Size(), m_Position)) {
        return false;
    }
    if (m_Durable) {
        os::FileSync(m_File);  // or a power loss may bring them back; nothing more to do
    }
    return true;
}

void CSysLogEx::DropForRepair() {
    DropFile();
    m_RepairDue = IsXml();
}

bool CSysLogEx::WriteLineHead() {
    if (!IsXml()) {
        return true;
    }
    // A record left open by a failed call is closed in the same piece.
    const bool open = (m_DocState & DS_LINE) != 0;
    if (!(open ? PutText(kLineCloseOpen) : PutText(kLineOpen))) {
        return false;
    }
    m_DocState |= DS_LINE;
    return true;
}

bool CSysLogEx::WriteDatetime(const SYSTEMTIME& time) {
    char* piece = m_Record->Room(kClockTextSize + 16);
    if (piece == nullptr) {
        return false;
    }
    size_t size;
    if (IsXml()) {
        memcpy(piece, "<tm>", 4);
        WriteClockText(piece + 4, time);
        memcpy(piece + 16, "</tm>\r\n", 7);
        size = 23;
    } else {
        WriteClockText(piece, time);
        const Text separator = (m_Mark & SLX_ENCODE) != 0 ? TextsOf(m_Charset).encodedSeparator
                               : m_EscapeRecord           ? MakeText(kRecordEscapedSeparator)
                                                          : MakeText(kRecordSeparator);
        memcpy(piece + kClockTextSize, separator.data, separator.size);
        size = kClockTextSize + separator.size;
    }
    m_Record->Grow(size);
    return true;
}

namespace {

// "<tag>" + the number in decimal + "</tag>\r\n", as "%ld" writes it, into `out` (room
// for 40 bytes); its length.
size_t NumberElement(char* out, const char (&open)[5], const char (&close)[8], long long value) {
    char digits[24];
    size_t count = 0;
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    memcpy(out, open, 4);
    size_t size = 4;
    if (value < 0) {
        out[size++] = '-';
    }
    while (count > 0) {
        out[size++] = digits[--count];
    }
    memcpy(out + size, close, 7);
    return size + 7;
}

}  // namespace

bool CSysLogEx::WriteLevel(unsigned long callLevel) {
    if (!IsXml()) {
        return true;
    }
    char piece[40];
    // The level's 32 bits read as a signed number: the top bit shows as a minus sign.
    return Put(piece, NumberElement(piece, "<lv>", "</lv>\r\n",
                                    static_cast<int>(static_cast<unsigned int>(callLevel))));
}

bool CSysLogEx::WriteColorType(const unsigned char& colorType) {
    if (!IsXml()) {
        return true;
    }
    char piece[40];
    return Put(piece, NumberElement(piece, "<ct>", "</ct>\r\n", colorType));
}

bool CSysLogEx::WriteUserData(const long& userData) {
    if (!IsXml()) {
        return true;
    }
    char piece[40];
    return Put(piece, NumberElement(piece, "<ud>", "</ud>\r\n", userData));
}

bool CSysLogEx::WriteEncode() {
    return !IsXml() || PutText(kEncodedMark);
}

bool CSysLogEx::WriteData(const char* message, size_t contextSize) {
    const bool xml = IsXml();
    size_t size = strlen(message);
    if (m_EscapeRecord) {
        // The context prefix escapes its keys and values itself.
        const char* text = message + contextSize;
        const size_t textSize = size - contextSize;
        const size_t escaped = EscapedSize(text, textSize, EscapeSet::kMessage);
        char* out = m_Record->Room(contextSize + escaped);
        if (out == nullptr) {
            return false;
        }
        memcpy(out, message, contextSize);
        Escape(text, textSize, EscapeSet::kMessage, out + contextSize);
        m_Record->Grow(contextSize + escaped);
        return PutText(kLineEnd);
    }
    const char* text = message;
    char encoded[EncodedLength(kMaxMessage) + 1];
    if ((m_Mark & SLX_ENCODE) != 0) {
        if (!WriteEncode()) {
            return false;
        }
        if (size > kMaxMessage) {
            size = kMaxMessage;
        }
        size = static_cast<size_t>(Encode(message, static_cast<unsigned int>(size), encoded));
        text = encoded;
    }
    if (xml) {
        return PutText(kDataOpen) && WriteXmlText(m_Record, text, size, m_Charset) &&
               PutText(kDataClose);
    }
    return Put(text, size) && PutText(kLineEnd);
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

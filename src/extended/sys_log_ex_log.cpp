// CSysLogEx::Log: the seven overloads, the console echo, the filters and the record.
#include <stdio.h>
#include <string.h>

#include "common/call_options.h"
#include "common/charset.h"
#include "common/compiler.h"
#include "common/group_commit.h"
#include "common/log_file.h"
#include "common/thread_context.h"
#include "extended/doc_state.h"
#include "extended/document_format.h"
#include "extended/record_buffer.h"
#include "logtrace.h"
#include "platform/os.h"

namespace os = logtrace::os;

// What an overload passes on besides the message, by value: the holder reads it from the
// cache line that holds the call's pending record.
struct CSysLogEx::Record {
    bool hasFlags;
    unsigned long flags;
    bool hasLevel;
    unsigned long level;
    bool hasColorType;  // false: the overload takes none
    unsigned char colorType;
    bool hasUserData;  // false: the overload takes none
    long userData;
};

// A call's record, its message formatted before the call waits for its turn. What the
// holder reads and writes lies together, before the message's first bytes.
struct CSysLogEx::PendingRecord {
    Record record;
    size_t end;          // where the record ends in its batch; 0: not in one
    bool result;         // the call's result, given by the holder
    size_t contextSize;  // the context prefix at the message's start
    char message[logtrace::kMaxMessage + 1];
};

namespace logtrace {

// The records bound for one file one after another, composed in the holder's stack and
// written at once, and what a failed write of them takes back.
class RecordBatch {
  public:
    RecordBuffer bytes;
    os::Waiter* first = nullptr;  // the calls whose records are in it, in queue order
    os::Waiter* last = nullptr;
    unsigned int state = 0;  // the elements open in the file before the batch
    bool opening = false;    // the batch begins with a head, closers or a title block

    bool Full() const { return bytes.Size() >= kBatchTarget; }
};

}  // namespace logtrace

void CSysLogEx::Outputs(unsigned int mark, const Record& record, bool* echo, bool* write) const {
    *echo = (mark & SLX_CONSOLE) != 0 && (!record.hasFlags || (record.flags & SLX_CONSOLE) != 0);
    *write = (mark & SLX_FILE) != 0 && (!record.hasFlags || (record.flags & SLX_FILE) != 0);
    if (*write && record.hasLevel) {
        const unsigned int level = static_cast<unsigned int>(record.level);
        const unsigned int filter = m_Level.load(std::memory_order_relaxed);
        *write = (mark & SLX_LEVEL_BITS) != 0 ? (level & filter) != 0 : level >= filter;
    }
}

bool CSysLogEx::LogRecord(const Record& record, const char* messageFormat, va_list args) {
    if (messageFormat == nullptr) {
        return false;
    }
    bool echo = false;
    bool write = false;
    Outputs(m_Mark.load(std::memory_order_relaxed), record, &echo, &write);
    if (!echo && !write) {
        return true;  // nothing to show: the message is not even formatted
    }
    return FormatAndLog(record, echo, write, messageFormat, args);
}

// Out of line, as is the holder's part: a filtered-out call's stack stays small.
LOGTRACE_NOINLINE bool CSysLogEx::FormatAndLog(const Record& record, bool echo, bool write,
                                               const char* messageFormat, va_list args) {
    const os::CancelGuard noCancel;  // never ended half-way, with the lock held
    // Formatted before the wait: the file is not needed for it. The holder decides again
    // whether it goes to the file, by the mark and level of its turn.
    PendingRecord pending;
    pending.record = record;
    pending.end = 0;
    pending.result = false;
    // The calling thread's context, never the holder's: taken before the call queues.
    size_t lead = 0;
    if ((m_CallOptions.load(std::memory_order_relaxed) & logtrace::kWriteContext) != 0) {
        const logtrace::Text prefix = logtrace::ContextPrefix();
        memcpy(pending.message, prefix.data, prefix.size);
        lead = prefix.size;
    }
    pending.contextSize = lead;
    const int length =
        vsnprintf(pending.message + lead, sizeof pending.message - lead, messageFormat, args);
    if (length < 0) {
        pending.message[lead] = '\0';
    } else if (lead + static_cast<size_t>(length) > logtrace::kMaxMessage) {
        // Cut at a character's end, in the host's character set.
        pending.message[logtrace::WholeCharacters(pending.message, logtrace::kMaxMessage,
                                                  os::HostCharset())] = '\0';
    }
    // The echo is the call's own, outside the file's turn: a console that blocks (a paused
    // terminal, a slow pipe) holds up the calls that echo, never the file's records.
    if (echo) {
        os::ConsoleWriteLine(pending.message + lead, strlen(pending.message + lead));
    }
    if (!write) {
        return true;
    }
    os::Waiter self;
    self.work = &pending;
    const os::RecursiveLock::Turn turn = m_Lock.EnterOrHandOver(&self);
    if (turn != os::RecursiveLock::Turn::kCarriedOut) {
        WriteQueued(&self, turn);
    }
    m_Failure.Report(m_Lock);  // outside the lock: the handler may log
    return pending.result;
}

LOGTRACE_NOINLINE void CSysLogEx::WriteQueued(os::Waiter* self, os::RecursiveLock::Turn turn) {
    // The whole of what the calls write, composed first and then written at once: a reader
    // or a crash sees each record whole or not at all.
    logtrace::RecordBatch batch;
    m_Record = &batch.bytes;
    // A nested call has no company: the calls queued meanwhile wait for the hold it is in.
    os::Waiter* last = logtrace::HolderTurn(
        m_Lock, self, turn == os::RecursiveLock::Turn::kNested ? 0 : os::kCompanySpins,
        [this, &batch](os::Waiter* waiter) { CarryOut(waiter, &batch); },
        [&batch] { return batch.Full(); }, [this, &batch] { WriteBatch(&batch); });
    m_Record = nullptr;
    const bool failed = !static_cast<PendingRecord*>(self->work)->result;
    if (m_SweepDue || failed) {
        AfterTurn(failed);
    }
    logtrace::EndTurn(m_Lock, turn, self, last);
}

void CSysLogEx::CarryOut(os::Waiter* waiter, logtrace::RecordBatch* batch) {
    PendingRecord& pending = *static_cast<PendingRecord*>(waiter->work);
    const Record& record = pending.record;
    bool echo = false;  // the call's own
    bool write = false;
    Outputs(m_Mark, record, &echo, &write);
    pending.result = true;
    if (!write) {
        return;
    }
    pending.result = false;
    SYSTEMTIME now;
    os::ReadLocalTime(&now);
    if (batch->first != nullptr && !Joins(now)) {
        WriteBatch(batch);
    }
    m_Failure.Begin();
    if (batch->first == nullptr) {
        // What a lone call does before its record: the name, a look at the file, the
        // opening and its head, closers or title block, an emptying.
        m_Record->Clear();
        if (!ProcFile(now)) {
            return;
        }
        m_BatchMark = m_Failure.Mark();
        batch->state = m_DocState;
        batch->opening = m_Record->Size() > 0;
    }
    const size_t before = m_Record->Size();
    const unsigned int state = m_DocState;
    if (!Compose(record, pending, now)) {
        m_Failure.Refused(os::Refusal::kRecordTooLong, "composing: the record does not fit");
        m_Record->CutBack(before);
        m_DocState = state;  // the next record starts over this one
        if (batch->first == nullptr && batch->opening) {
            // An opening that did not reach the file: the next record opens the file
            // again, and the opening repairs its end.
            DropForRepair();
        }
        return;
    }
    pending.end = m_Record->Size();
    batch->first = batch->first == nullptr ? waiter : batch->first;
    batch->last = waiter;
}

bool CSysLogEx::Compose(const Record& record, const PendingRecord& pending,
                        const SYSTEMTIME& time) {
    // Escaping is the text form's; the setting of the holder's turn applies.
    m_EscapeRecord =
        (m_CallOptions.load(std::memory_order_relaxed) & logtrace::kEscapeLines) != 0 &&
        (m_Mark & (SLX_XML | SLX_ENCODE)) == 0;
    return WriteLineHead() && WriteDatetime(time) &&
           WriteLevel(record.hasLevel ? record.level : 1) &&
           (!record.hasColorType || WriteColorType(record.colorType)) &&
           (!record.hasUserData || WriteUserData(record.userData)) &&
           WriteData(pending.message, pending.contextSize) && WriteLineTail();
}

bool CSysLogEx::Joins(const SYSTEMTIME& time) const {
    // Whatever a call would do before its record (a new name, a look at the file, an
    // emptying) needs the records before it in the file first.
    return m_File != nullptr && InPeriod(time) && logtrace::SameSecond(time, m_CheckedAt) &&
           (m_Mark & SLX_SINGLE_CLEAR) == 0;
}

void CSysLogEx::WriteBatch(logtrace::RecordBatch* batch) {
    if (batch->first == nullptr) {
        return;
    }
    // The closing tags go after the records, and the next record starts over them. A pipe
    // gets them once, at the close.
    m_Failure.Begin();
    const size_t kept = m_Record->Size();
    const bool atPositions = WritesAtPositions();  // a failed commit may drop the file
    size_t stayed = 0;
    const bool written =
        (m_Stream || WriteDocTail() == logtrace::ExpectedDocTail(m_DocState, IsXml())) &&
        Commit(kept, &stayed);
    // A part of a text write that stayed holds the records that lie wholly in it (in a
    // document they go below, and in durable mode none stays).
    logtrace::SettleBatch<PendingRecord>(batch->first, batch->last, written,
                                         atPositions ? 0 : stayed);
    if (written) {
        m_Failure.SucceededSince(m_BatchMark);  // unless a call after its first failed
    } else {
        m_Failure.CallFailed("writing", m_LogFileName);
        // Whole records that a failed write (or a failed sync) left in a document would be
        // read, though their calls failed, and the next record would take their place.
        const size_t firstEnd = static_cast<PendingRecord*>(batch->first->work)->end;
        const bool recordsStayed = atPositions && stayed >= firstEnd;
        if (batch->opening) {
            // A head, title block or repair that did not reach the file whole: the next
            // record opens the file again, and the opening repairs its end. The records
            // would survive that repair: they are cut away first (with whatever damaged
            // bytes lay there, which the repair would blank), or else marked as a power
            // loss's damage is, for the next opening to cut the file back to where this
            // one began (spaces would stay before that opening's head).
            if (recordsStayed && !os::FileTruncate(m_File, m_Position)) {
                if (os::FileZeroRange(m_File, m_Position, static_cast<long long>(stayed))) {
                    if (m_Durable) {
                        os::FileSync(m_File);  // or a power loss may bring them back
                    }
                } else {
                    BlankStored(stayed);
                }
            }
            DropForRepair();
        } else {
            m_DocState = batch->state;  // the next record starts over these
            // Records in the file whole, whose sync failed (or whose write did after storing
            // all of it): blanked where they are, the document tail whole behind them, and
            // the next record goes behind them, so that no reader that saw them takes it
            // for one of them.
            if (recordsStayed && stayed >= (m_Durable ? kept : m_Record->Size()) &&
                BlankStored(kept, true)) {
                m_Position += static_cast<long long>(kept);
            }
        }
    }
    m_Record->Clear();
    batch->first = batch->last = nullptr;
    batch->opening = false;
}

bool CSysLogEx::Log(const char* messageFormat, ...) {
    if (m_Enabled.load(std::memory_order_relaxed) == 0) {
        return false;  // switched off: the call does nothing else
    }
    va_list args;
    va_start(args, messageFormat);
    const bool result = LogRecord({false, 0, false, 0, false, 0, false, 0}, messageFormat, args);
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
        LogRecord({true, callFlags, false, 0, false, 0, false, 0}, messageFormat, args);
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
        LogRecord({true, callFlags, true, callLevel, false, 0, false, 0}, messageFormat, args);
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
    const bool result = LogRecord({true, callFlags, true, callLevel, false, 0, true, userData},
                                  messageFormat, args);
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
    const bool result = LogRecord({true, callFlags, true, callLevel, true, colorType, false, 0},
                                  messageFormat, args);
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
    const bool result = LogRecord(
        {true, callFlags, true, callLevel, true, colorType, true, userData}, messageFormat, args);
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
        LogRecord({true, callFlags, false, 0, true, colorType, false, 0}, messageFormat, args);
    va_end(args);
    return result;
}

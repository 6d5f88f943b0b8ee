// CSysLog::Log: the day banner and the timestamped line.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/call_options.h"
#include "common/compiler.h"
#include "common/encode.h"
#include "common/fixed_texts.h"
#include "common/group_commit.h"
#include "common/line_escape.h"
#include "common/log_file.h"
#include "common/logger_refusals.h"
#include "common/period.h"
#include "common/thread_context.h"
#include "logtrace.h"
#include "logtrace_c.h"
#include "platform/os.h"

namespace {

namespace os = logtrace::os;

const char kNotice[] = "\t\t\tCopyright (C) Quorvantis\r\n";

void RefuseHardLimit(logtrace::FailureState& failure) {
    failure.Refused(os::Refusal::kFileTooLarge, "the file has reached the hard limit");
}

constexpr size_t kPrefixSize = 16;
constexpr size_t kSizeStep = 2048;
constexpr size_t kMaxSizeSteps = 9;
// The message may take the step size less 17 bytes: the prefix, and room for CR LF.
constexpr size_t MessageRoom(size_t step) {
    return step - kPrefixSize - 1;
}

// Three writes: weekday line, notice, separator. A weekday outside 0-6 has no line.
bool WriteDayBanner(os::FileHandle file, const logtrace::FixedTexts& texts, const SYSTEMTIME& time,
                    bool* takenBack) {
    char piece[256] = {};
    if (time.wDayOfWeek < 7) {
        // "\t\t\t星期X YYYY/MM/DD", X the day's character.
        int size =
            snprintf(piece, sizeof piece, "\t\t\t%s%s %04d/%02d/%02d\r\n", texts.week,
                     texts.weekdayCharacters[time.wDayOfWeek], time.wYear, time.wMonth, time.wDay);
        if (!logtrace::AppendWhole(file, piece, static_cast<size_t>(size), takenBack)) {
            return false;
        }
    }
    return logtrace::AppendWhole(file, kNotice, sizeof kNotice - 1, takenBack) &&
           logtrace::AppendWhole(file, texts.ruleLines.data, texts.ruleLines.size, takenBack);
}

// A line's bytes: in the call's stack up to the first size step, on the heap beyond it.
class LineBuffer {
  public:
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { free(m_Heap); }

    // Room for `size` bytes; null when memory runs out.
    char* Room(size_t size) {
        if (size <= sizeof m_Stack) {
            m_Line = m_Stack;
            m_Capacity = sizeof m_Stack;
            return m_Line;
        }
        free(m_Heap);
        m_Heap = static_cast<char*>(malloc(size));
        m_Line = m_Heap;
        m_Capacity = m_Heap != nullptr ? size : 0;
        return m_Line;
    }
    // Room for `size` bytes that keeps the first `used` bytes of the last room; null when
    // memory runs out.
    char* Keep(size_t size, size_t used) {
        if (size <= m_Capacity) {
            return m_Line;
        }
        char* heap = static_cast<char*>(malloc(size));
        if (heap == nullptr) {
            return nullptr;
        }
        memcpy(heap, m_Line, used);
        free(m_Heap);
        m_Heap = m_Line = heap;
        m_Capacity = size;
        return m_Line;
    }

  private:
    char m_Stack[kSizeStep + 1];
    char* m_Heap = nullptr;
    char* m_Line = nullptr;
    size_t m_Capacity = 0;
};

// The smallest size step whose line holds a message of `size` bytes.
constexpr size_t StepFor(size_t size) {
    return (size + kPrefixSize + 1 + kSizeStep - 1) / kSizeStep * kSizeStep;
}

// Formats the message behind the prefix room of a line buffer whose size step is the
// smallest that holds it, behind `lead` (the context prefix, copied as it stands), and
// escapes it when asked. Null when the line's message (the lead, the message and its
// escapes) is longer than the largest step admits, or memory runs out.
LOGTRACE_PRINTF(1, 0)
char* FormatMessage(const char* format, va_list args, const logtrace::Text& lead, bool escape,
                    LineBuffer* buffer) {
    static_assert(logtrace::kMaxContextPrefix < MessageRoom(kSizeStep), "a lead fits any step");
    constexpr size_t kMaxRoom = MessageRoom(kSizeStep * kMaxSizeSteps);
    const size_t at = kPrefixSize + lead.size;
    char* line = buffer->Room(kSizeStep + 1);
    va_list first;
    va_copy(first, args);
    int length = vsnprintf(line + at, MessageRoom(kSizeStep) - lead.size + 1, format, first);
    va_end(first);
    if (length < 0 || lead.size + static_cast<size_t>(length) > kMaxRoom) {
        return nullptr;
    }
    if (lead.size + static_cast<size_t>(length) > MessageRoom(kSizeStep)) {
        const size_t step = StepFor(lead.size + static_cast<size_t>(length));
        line = buffer->Room(step + 1);
        if (line == nullptr) {
            return nullptr;
        }
        vsnprintf(line + at, MessageRoom(step) - lead.size + 1, format, args);
    }
    memcpy(line + kPrefixSize, lead.data, lead.size);
    if (escape) {
        // Up to a NUL the message holds, as far as the line goes.
        const size_t size = strlen(line + at);
        const size_t escaped =
            logtrace::EscapedSize(line + at, size, logtrace::EscapeSet::kMessage);
        if (escaped != size) {
            if (lead.size + escaped > kMaxRoom) {
                return nullptr;
            }
            line = buffer->Keep(StepFor(lead.size + escaped) + 1, at + size);
            if (line == nullptr) {
                return nullptr;
            }
            logtrace::EscapeInPlace(line + at, size, escaped, logtrace::EscapeSet::kMessage);
            line[at + escaped] = '\0';
        }
    }
    return line;
}

// A call's line, formatted before the call waits for its turn. What the holder reads and
// writes lies together, next to the message's first bytes: one cache line to move from
// the caller's core and back.
struct PendingLine {
    char* line = nullptr;  // the message behind kPrefixSize bytes; null: it did not format
    size_t end = 0;        // where the line ends in its batch; 0: not in one
    bool result = false;   // the call's result, given by the holder
    bool escaped = false;  // the message is escaped: its prefix says so
    LineBuffer buffer;
};

// "HH:MM:SS:mmm |  ", or "HH:MM:SS:mmm |\ " before an escaped message: the prefix of an
// unencoded line.
static_assert(logtrace::kClockTextSize + logtrace::kSeparatorSize == kPrefixSize,
              "the prefix fills the room before the message");
void WritePrefix(char* out, const SYSTEMTIME& time, bool escaped) {
    logtrace::WriteClockText(out, time);
    memcpy(out + logtrace::kClockTextSize,
           escaped ? logtrace::kPlainEscapedSeparator : logtrace::kPlainSeparator,
           logtrace::kSeparatorSize);
}

static_assert(MessageRoom(kSizeStep * kMaxSizeSteps) == LOGTRACE_PLAIN_MAX_MESSAGE,
              "the C header says the limit");

// The longest line: prefix, the longest message encoded, CR LF.
constexpr size_t kLongestLine = logtrace::kClockTextSize + logtrace::kLongestSeparator +
                                logtrace::EncodedLength(MessageRoom(kSizeStep * kMaxSizeSteps)) + 2;

}  // namespace

namespace logtrace {

// Lines bound for one file one after another, for one write, up to kBatchTarget bytes.
class LineBatch {
  public:
    bool Empty() const { return m_Size == 0; }
    bool Full() const { return m_Size >= kBatchTarget; }
    // The line of `waiter`'s call in the batch: prefix, the message (encoded when
    // `encode` is given) and CR LF.
    void Add(os::Waiter* waiter, const Text* encode, const SYSTEMTIME& time) {
        PendingLine& pending = *static_cast<PendingLine*>(waiter->work);
        const char* message = pending.line + kPrefixSize;
        const size_t length = strlen(message);
        char* out = m_Data + m_Size;
        size_t size = kClockTextSize;
        if (encode == nullptr) {
            WritePrefix(out, time, pending.escaped);
            size = kPrefixSize;
            memcpy(out + size, message, length);
            size += length;
        } else {
            WriteClockText(out, time);
            memcpy(out + size, encode->data, encode->size);
            size += encode->size;
            size +=
                static_cast<size_t>(Encode(message, static_cast<unsigned int>(length), out + size));
        }
        out[size] = '\r';
        out[size + 1] = '\n';
        m_Size += size + 2;
        pending.end = m_Size;
        m_First = m_First == nullptr ? waiter : m_First;
        m_Last = waiter;
    }
    // The file's size once the batch is in it; `fileSize` is read only on the first ask.
    long long SizeAfter(os::FileHandle file) {
        if (m_FileSize < 0) {
            m_FileSize = GetLogFileSize(file);
        }
        return m_FileSize + static_cast<long long>(m_Size);
    }

    // Writes the batch and gives each of its calls its result: true for a line that is
    // in the file whole; `*written` tells whether all were. False when a part of a line
    // stayed in the file.
    bool Write(os::FileHandle file, bool durable, bool* written) {
        bool takenBack = true;
        size_t kept = 0;
        *written = AppendWhole(file, m_Data, m_Size, &takenBack, &kept, durable);
        SettleBatch<PendingLine>(m_First, m_Last, *written, kept);
        m_Size = 0;
        m_FileSize = -1;
        m_First = m_Last = nullptr;
        return takenBack;
    }

  private:
    size_t m_Size = 0;
    long long m_FileSize = -1;
    os::Waiter* m_First = nullptr;
    os::Waiter* m_Last = nullptr;
    char m_Data[kBatchTarget + kLongestLine];
};

}  // namespace logtrace

bool CSysLog::Log(const char* format, ...) {
    if (m_Enabled == 0) {
        return true;
    }
    if (format == nullptr) {
        return false;
    }
    const os::CancelGuard noCancel;  // never ended half-way, with the lock held
    PendingLine pending;             // formatted before the wait: the file is not needed for it
    // The calling thread's context, never the holder's: taken before the call queues.
    const unsigned int options = m_CallOptions.load(std::memory_order_relaxed);
    const logtrace::Text lead = (options & logtrace::kWriteContext) != 0 ? logtrace::ContextPrefix()
                                                                         : logtrace::Text{"", 0};
    pending.escaped = (options & logtrace::kEscapeLines) != 0;
    va_list args;
    va_start(args, format);
    pending.line = FormatMessage(format, args, lead, pending.escaped, &pending.buffer);
    va_end(args);
    os::Waiter self;
    self.work = &pending;
    const os::RecursiveLock::Turn turn = m_Lock.EnterOrHandOver(&self);
    if (turn == os::RecursiveLock::Turn::kCarriedOut) {
        m_Failure.Report(m_Lock);
        return pending.result;
    }
    // A nested call has no company: the calls queued meanwhile wait for the hold it is in.
    int spinsLeft = turn == os::RecursiveLock::Turn::kNested ? 0 : os::kCompanySpins;
    if ((m_Mark & SLM_ENCODE) == 0 && m_Lock.Company(&self, 0, &spinsLeft) == nullptr) {
        WriteAlone(&self);
        if (m_SweepDue || !pending.result) {
            AfterTurn(!pending.result);
        }
        logtrace::EndTurn(m_Lock, turn, &self, &self);
    } else {
        WriteQueued(&self, spinsLeft, turn);
    }
    m_Failure.Report(m_Lock);  // outside the lock: the handler may log
    return pending.result;
}

// A holder with no call queued behind it writes its line from the call's own buffer,
// where the message already lies behind the room for its prefix: no copy, and no batch
// in the frame (the Windows build probes every page of a frame that large). A call that
// queues meanwhile gets the lock next.
void CSysLog::WriteAlone(os::Waiter* self) {
    PendingLine& pending = *static_cast<PendingLine*>(self->work);
    pending.result = false;
    m_Failure.Begin();
    SYSTEMTIME now;
    os::ReadLocalTime(&now);
    if (!PrepareFile(now)) {
        return;
    }
    if (pending.line == nullptr) {
        RefuseMessage();
        return;
    }
    char* line = pending.line;
    WritePrefix(line, now, pending.escaped);
    // The buffer holds the prefix, the message and CR LF (it has one byte beyond the
    // step, and the message leaves 17 bytes of the step).
    const size_t size = kPrefixSize + strlen(line + kPrefixSize);
    line[size] = '\r';
    line[size + 1] = '\n';
    bool takenBack = true;
    pending.result = logtrace::AppendWhole(m_File, line, size + 2, &takenBack, nullptr, m_Durable);
    if (pending.result) {
        m_Failure.Succeeded();
    } else {
        m_Failure.CallFailed("writing", m_LogFileName);
    }
    if (!takenBack) {
        CloseLogFile();  // a part of a line stays: the next opening ends it
    }
}

// Out of line: the batch is large, and a call that a holder carries out never needs it.
LOGTRACE_NOINLINE void CSysLog::WriteQueued(os::Waiter* self, int spinsLeft,
                                            os::RecursiveLock::Turn turn) {
    logtrace::LineBatch batch;
    os::Waiter* last = logtrace::HolderTurn(
        m_Lock, self, spinsLeft, [this, &batch](os::Waiter* waiter) { AddLine(waiter, &batch); },
        [&batch] { return batch.Full(); }, [this, &batch] { WriteBatch(&batch); });
    const bool failed = !static_cast<PendingLine*>(self->work)->result;
    if (m_SweepDue || failed) {
        AfterTurn(failed);
    }
    logtrace::EndTurn(m_Lock, turn, self, last);
}

void CSysLog::AddLine(os::Waiter* waiter, logtrace::LineBatch* batch) {
    PendingLine& pending = *static_cast<PendingLine*>(waiter->work);
    pending.result = false;
    SYSTEMTIME now;
    os::ReadLocalTime(&now);
    if (!batch->Empty() && !Joins(now, batch)) {
        WriteBatch(batch);
    }
    m_Failure.Begin();
    if (batch->Empty()) {
        if (!PrepareFile(now)) {
            return;
        }
        m_BatchMark = m_Failure.Mark();
    } else if (m_LogLimit != 0 && batch->SizeAfter(m_File) >= m_LogLimit) {
        RefuseHardLimit(m_Failure);
        return;
    }
    if (pending.line == nullptr) {
        RefuseMessage();
        return;
    }
    const logtrace::FixedTexts& texts = logtrace::TextsOf(m_Charset);
    batch->Add(waiter, (m_Mark & SLM_ENCODE) != 0 ? &texts.encodedSeparator : nullptr, now);
}

void CSysLog::RefuseMessage() {
    m_Failure.Refused(os::Refusal::kMessageTooLong,
                      "formatting: the message is longer than 18415 bytes, or memory ran out");
}

bool CSysLog::Joins(const SYSTEMTIME& time, logtrace::LineBatch* batch) {
    // Whatever a call would do before its line (a new name, a look at the file, a banner,
    // an emptying) needs the lines before it in the file first.
    const unsigned int key = PeriodKeyOf(time);
    return (key == 0 || key == m_PeriodKey) && logtrace::SameSecond(time, m_CheckedAt) &&
           (m_Mark < 4 || m_BannerDay == logtrace::DayKey(time)) &&
           (m_Mark != SLM_SINGLE_CLEAR || batch->SizeAfter(m_File) < m_LogMaxSize);
}

void CSysLog::WriteBatch(logtrace::LineBatch* batch) {
    if (batch->Empty()) {
        return;
    }
    m_Failure.Begin();
    bool written = false;
    if (!batch->Write(m_File, m_Durable, &written)) {
        CloseLogFile();  // a part of a line stays: the next opening ends it
    }
    if (written) {
        m_Failure.SucceededSince(m_BatchMark);  // unless a call after its first failed
    } else {
        m_Failure.CallFailed("writing", m_LogFileName);
    }
}

bool CSysLog::PrepareFile(SYSTEMTIME& now) {
    const unsigned int period = m_PeriodKey;
    if (!logtrace::NameFile(m_Retired, m_PathRefusal, m_Failure,
                            [this, &now] { FixLogFileName(&now); })) {
        return false;
    }
    // Once a second, within a period (a name that just changed may still be kept by a
    // failed close); a file opened within this second needs no look.
    const bool look = logtrace::NewSecond(now, &m_CheckedAt) && period == m_PeriodKey;
    if (m_File != nullptr && look && !os::FileIsAtPath(m_Dir, m_File, m_LogFileName) &&
        CloseLogFile()) {
        m_BannerDay = 0;  // renamed or removed by another program: a new file at the name
    }
    if (m_File == nullptr && !OpenLogFile()) {
        logtrace::OpeningFailed(m_Failure, m_LogFileName);
        return false;
    }
    if (m_LogLimit != 0 && logtrace::GetLogFileSize(m_File) >= m_LogLimit) {
        RefuseHardLimit(m_Failure);
        return false;
    }
    if (m_Mark == SLM_SINGLE_CLEAR && logtrace::GetLogFileSize(m_File) >= m_LogMaxSize &&
        !ClearLogFile()) {
        m_Failure.CallFailed("emptying", m_LogFileName);
        return false;
    }
    // Signed on purpose: a mark with its top bit set gets no banners.
    const unsigned int today = logtrace::DayKey(now);
    bool takenBack = true;
    bool written = true;
    if (m_LineCut) {
        written = logtrace::AppendWhole(m_File, "\r\n", 2, &takenBack);
        m_LineCut = !written;
    }
    if (written && m_Mark >= 4 && m_BannerDay != today) {
        // On failure, written again, whole, by the next call.
        written = WriteDayBanner(m_File, logtrace::TextsOf(m_Charset), now, &takenBack);
        m_BannerDay = written ? today : m_BannerDay;
    }
    if (!written) {
        m_Failure.CallFailed("writing", m_LogFileName);
    }
    if (!takenBack) {
        CloseLogFile();  // a part of a line stays: the next opening ends it
    }
    return written;
}

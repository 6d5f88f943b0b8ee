// CSysLog::Log: the day banner and the timestamped line.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/encode.h"
#include "common/fixed_texts.h"
#include "common/log_file.h"
#include "common/period.h"
#include "common/section_lock.h"
#include "logtrace.h"
#include "platform/os.h"

namespace {

namespace os = logtrace::os;

const char kNotice[] = "\t\t\tCopyright (C) Quorvantis\r\n";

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
            return m_Stack;
        }
        free(m_Heap);
        m_Heap = static_cast<char*>(malloc(size));
        return m_Heap;
    }

  private:
    char m_Stack[kSizeStep + 1];
    char* m_Heap = nullptr;
};

// Formats the message behind the prefix room of a line buffer whose size step is the
// smallest that holds it. Null when it is longer than the largest step admits or memory
// runs out.
LOGTRACE_PRINTF(1, 0) char* FormatMessage(const char* format, va_list args, LineBuffer* buffer) {
    char* line = buffer->Room(kSizeStep + 1);
    va_list first;
    va_copy(first, args);
    int length = vsnprintf(line + kPrefixSize, MessageRoom(kSizeStep) + 1, format, first);
    va_end(first);
    if (length < 0 || static_cast<size_t>(length) > MessageRoom(kSizeStep * kMaxSizeSteps)) {
        return nullptr;
    }
    if (static_cast<size_t>(length) > MessageRoom(kSizeStep)) {
        const size_t step =
            (static_cast<size_t>(length) + kPrefixSize + 1 + kSizeStep - 1) / kSizeStep * kSizeStep;
        line = buffer->Room(step + 1);
        if (line == nullptr) {
            return nullptr;
        }
        vsnprintf(line + kPrefixSize, MessageRoom(step) + 1, format, args);
    }
    return line;
}

// One write: prefix, message (up to its first NUL byte, encoded or not) and CR LF.
LOGTRACE_PRINTF(4, 0)
bool WriteLine(os::FileHandle file, const logtrace::Text* encode, const SYSTEMTIME& time,
               const char* format, va_list args, bool* takenBack) {
    LineBuffer lineBuffer;
    char* line = FormatMessage(format, args, &lineBuffer);
    if (line == nullptr) {
        return false;
    }
    size_t messageLength = strlen(line + kPrefixSize);
    if (encode == nullptr) {
        logtrace::WriteClockText(line, time);
        memcpy(line + logtrace::kClockTextSize, logtrace::kPlainSeparator,
               logtrace::kSeparatorSize);
        size_t size = kPrefixSize + messageLength;
        line[size] = '\r';
        line[size + 1] = '\n';
        return logtrace::AppendWhole(file, line, size + 2, takenBack);
    }
    // The prefix with the encoded separator (`encode`), the encoding and CR LF.
    const size_t prefix = logtrace::kClockTextSize + encode->size;
    LineBuffer outBuffer;
    char* out = outBuffer.Room(
        prefix + logtrace::EncodedLength(static_cast<unsigned int>(messageLength)) + 2);
    if (out == nullptr) {
        return false;
    }
    logtrace::WriteClockText(out, time);
    memcpy(out + logtrace::kClockTextSize, encode->data, encode->size);
    size_t size =
        prefix + static_cast<size_t>(logtrace::Encode(
                     line + kPrefixSize, static_cast<unsigned int>(messageLength), out + prefix));
    out[size] = '\r';
    out[size + 1] = '\n';
    return logtrace::AppendWhole(file, out, size + 2, takenBack);
}

}  // namespace

bool CSysLog::Log(const char* format, ...) {
    if (m_Enabled == 0) {
        return true;
    }
    if (format == nullptr) {
        return false;
    }
    logtrace::CSectionLock lock(m_Lock, true);
    SYSTEMTIME now;
    os::ReadLocalTime(&now);
    const unsigned int period = m_PeriodKey;
    FixLogFileName(&now);
    // Once a second, within a period (a name that just changed may still be kept by a
    // failed close); a file opened within this second needs no look.
    const bool look = logtrace::NewSecond(now, &m_CheckedAt) && period == m_PeriodKey;
    if (m_File != nullptr && look && !os::FileIsAtPath(m_File, m_LogFileName) && CloseLogFile()) {
        m_BannerDay = 0;  // renamed or removed by another program: a new file at the name
    }
    if (m_File == nullptr && !OpenLogFile()) {
        return false;
    }
    if (m_LogLimit != 0 && logtrace::GetLogFileSize(m_File) >= m_LogLimit) {
        return false;
    }
    if (m_Mark == SLM_SINGLE_CLEAR && logtrace::GetLogFileSize(m_File) >= m_LogMaxSize &&
        !ClearLogFile()) {
        return false;
    }
    // Signed on purpose: a mark with its top bit set gets no banners.
    const unsigned int today = logtrace::DayKey(now);
    const logtrace::FixedTexts& texts = logtrace::TextsOf(m_Charset);
    bool takenBack = true;
    bool written = true;
    if (m_LineCut) {
        written = logtrace::AppendWhole(m_File, "\r\n", 2, &takenBack);
        m_LineCut = !written;
    }
    if (written && m_Mark >= 4 && m_BannerDay != today) {
        // On failure, written again, whole, by the next call.
        written = WriteDayBanner(m_File, texts, now, &takenBack);
        m_BannerDay = written ? today : m_BannerDay;
    }
    if (written) {
        va_list args;
        va_start(args, format);
        written = WriteLine(m_File, (m_Mark & SLM_ENCODE) != 0 ? &texts.encodedSeparator : nullptr,
                            now, format, args, &takenBack);
        va_end(args);
    }
    if (!takenBack) {
        CloseLogFile();  // a part of a line stays: the next opening ends it
    }
    return written;
}

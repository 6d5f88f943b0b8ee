// The bytes of one write of the extended logger, composed in the calling thread's stack.
#ifndef LOGTRACE_EXTENDED_RECORD_BUFFER_H
#define LOGTRACE_EXTENDED_RECORD_BUFFER_H

#include <stddef.h>
#include <string.h>

#include "common/encode.h"
#include "common/group_commit.h"
#include "extended/document_format.h"

namespace logtrace {

// The longest escaped text piece: the encoding of the longest message, every character
// of it escaped (the encoding's alphabet holds '&', '<' and '>', and "&amp;" is the longest
// replacement).
constexpr size_t kMaxEscapedText = EncodedLength(kMaxMessage) * 5;
// Room for one write: closers, a title block, records up to the batch target and one
// more with its longest text, the document tail, or blanks over what a failed write or a
// damaged end left (which the repair finds within its search limit, and a failed write
// within this same bound).
constexpr size_t kRecordCapacity = kBatchTarget + kMaxEscapedText + 1024 >
                                           static_cast<size_t>(kRepairSearchLimit)
                                       ? kBatchTarget + kMaxEscapedText + 1024
                                       : static_cast<size_t>(kRepairSearchLimit);
static_assert(kBatchTarget + kMaxEscapedText + 1024 <= kRecordCapacity,
              "the longest record must fit behind a full batch");
static_assert(kRepairSearchLimit <= static_cast<long long>(kRecordCapacity),
              "the blanks of a repair must fit");

// Everything one call hands to the OS at once (closers, head, title block, record and
// document tail), appended piece by piece.
class RecordBuffer {
  public:
    RecordBuffer() = default;
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;

    // False, with nothing appended, when the bytes do not fit.
    bool Append(const char* data, size_t size) {
        if (size > kRecordCapacity - m_Size) {
            return false;
        }
        memcpy(m_Data + m_Size, data, size);
        m_Size += size;
        return true;
    }
    bool Fill(char ch, size_t count) {
        if (count > kRecordCapacity - m_Size) {
            return false;
        }
        memset(m_Data + m_Size, ch, count);
        m_Size += count;
        return true;
    }
    // Room for `size` more bytes, to be claimed with Grow; null when they do not fit.
    char* Room(size_t size) { return size > kRecordCapacity - m_Size ? nullptr : m_Data + m_Size; }
    void Grow(size_t size) { m_Size += size; }

    const char* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }
    void Clear() { m_Size = 0; }
    // Takes back what was appended after the first `size` bytes.
    void CutBack(size_t size) { m_Size = size < m_Size ? size : m_Size; }

  private:
    size_t m_Size = 0;
    char m_Data[kRecordCapacity];
};

}  // namespace logtrace

#endif  // LOGTRACE_EXTENDED_RECORD_BUFFER_H

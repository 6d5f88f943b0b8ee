// Finding the few bytes that matter in a run of bytes, sixteen bytes at a time.
#ifndef LOGTRACE_TOOLS_BYTE_SCAN_H
#define LOGTRACE_TOOLS_BYTE_SCAN_H

#include <stddef.h>
#include <string.h>

#include "common/compiler.h"

namespace logtrace_cat {

// The positions of one byte value in [from, size), one after another.
class ByteScan {
  public:
    ByteScan(const char* bytes, size_t from, size_t size, char value)
        : m_Bytes(bytes), m_Next(from), m_Size(size), m_Value(value) {}

    // The next position, or `size` when there is none.
    size_t Next() {
        while (m_Mask == 0) {
            if (m_Next >= m_Size) {
                return m_Size;
            }
            m_Base = m_Next;
#if LOGTRACE_HAVE_SSE2
            if (m_Size - m_Next >= 16) {
                const __m128i block =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_Bytes + m_Next));
                m_Mask = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(m_Value))));
                m_Next += 16;
                continue;
            }
#endif
            const void* found = memchr(m_Bytes + m_Next, m_Value, m_Size - m_Next);
            m_Next = m_Size;
            if (found != nullptr) {
                m_Base = static_cast<size_t>(static_cast<const char*>(found) - m_Bytes);
                m_Next = m_Base + 1;
                m_Mask = 1;
            }
        }
        const unsigned bit = LogtraceLowestBit(m_Mask);
        m_Mask &= m_Mask - 1;
        return m_Base + bit;
    }

  private:
    const char* m_Bytes;
    size_t m_Next;  // the first byte not looked at yet
    size_t m_Size;
    char m_Value;
    size_t m_Base = 0;    // where the bits of `m_Mask` start
    unsigned m_Mask = 0;  // the positions found and not given out yet
};

}  // namespace logtrace_cat

#endif  // LOGTRACE_TOOLS_BYTE_SCAN_H

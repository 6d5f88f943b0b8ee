// Files read through read(2) straight into the caller's window; gzip data through zlib's
// inflate, one buffer of input at a time.
#include "file_source.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#if defined(LOGTRACE_CAT_ZLIB)
#include <zlib.h>
#endif

namespace logtrace_cat {

namespace {

constexpr size_t kInput = 64 * 1024;  // compressed bytes read at a time

// The size is tested first, so an empty or one-byte file is plain data.
bool IsGzip(const unsigned char* bytes, size_t size) {
    return size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

// Bytes read but not yet used lie in m_In from m_InAt to m_InSize. Start must succeed before the
// first Read; it fills the buffer to recognise gzip, and Read then hands out or inflates those
// bytes before it asks for more.
class FileBytes : public Source {
  public:
    FileBytes(int fd, bool owned) : m_Fd(fd), m_Owned(owned), m_In(new unsigned char[kInput]) {}
    ~FileBytes() override {
#if defined(LOGTRACE_CAT_ZLIB)
        // Set only once inflateInit2 has succeeded, so a stream that never started is not ended.
        if (m_Gzip) {
            inflateEnd(&m_Stream);
        }
#endif
        // Standard input was not opened here and stays open.
        if (m_Owned) {
            close(m_Fd);
        }
    }

    // Reads the first bytes, which tell gzip data.
    bool Start(std::string* error) {
        // A pipe may deliver a single byte at a time, so one read is not enough to see both magic
        // bytes.
        while (m_InSize < 2 && !m_RawEnd) {
            if (!ReadInput(error)) {
                return false;
            }
        }
        if (!IsGzip(m_In.get(), m_InSize)) {
            return true;
        }
#if defined(LOGTRACE_CAT_ZLIB)
        // Zeroed allocator fields make zlib use its own; they must be set before inflateInit2.
        m_Stream = z_stream();
        // 16 + 15: a gzip wrapper around a window of up to 32 KiB.
        if (inflateInit2(&m_Stream, 16 + MAX_WBITS) != Z_OK) {
            *error = "cannot start decompressing";
            return false;
        }
        m_Gzip = true;
        return true;
#else
        *error = "compressed input needs a logtrace-cat built with zlib";
        return false;
#endif
    }

    // Returns the number of bytes stored, 0 at the end of the content, or -1 with *error set.
    long Read(char* to, size_t room, std::string* error) override {
#if defined(LOGTRACE_CAT_ZLIB)
        if (m_Gzip) {
            return Inflate(to, room, error);
        }
#endif
        // With a small room this can take several calls; the file is read directly only once the
        // buffer is used up.
        if (m_InAt < m_InSize) {  // what Start read
            const size_t n = std::min(room, m_InSize - m_InAt);
            memcpy(to, m_In.get() + m_InAt, n);
            m_InAt += n;
            return static_cast<long>(n);
        }
        for (;;) {
            const ssize_t n = read(m_Fd, to, room);
            if (n >= 0) {
                return static_cast<long>(n);
            }
            if (errno != EINTR) {
                *error = strerror(errno);
                return -1;
            }
        }
    }

  private:
    // Appends compressed bytes behind those not yet taken (moved to the buffer's start).
    bool ReadInput(std::string* error) {
        // The ranges may overlap, hence memmove. Callers come with fewer than two unused bytes, so
        // there is room to read into; with a full buffer, read would return 0 and look like the
        // end of the file.
        if (m_InAt > 0) {
            memmove(m_In.get(), m_In.get() + m_InAt, m_InSize - m_InAt);
            m_InSize -= m_InAt;
            m_InAt = 0;
        }
        for (;;) {
            const ssize_t n = read(m_Fd, m_In.get() + m_InSize, kInput - m_InSize);
            if (n > 0) {
                m_InSize += static_cast<size_t>(n);
                return true;
            }
            // The end of the file counts as success: callers have to look at m_RawEnd.
            if (n == 0) {
                m_RawEnd = true;
                return true;
            }
            if (errno != EINTR) {
                *error = strerror(errno);
                return false;
            }
        }
    }

#if defined(LOGTRACE_CAT_ZLIB)
    long Inflate(char* to, size_t room, std::string* error) {
        static const char kDamaged[] = "damaged or incomplete gzip data";
        if (m_Finished) {
            return 0;
        }
        m_Stream.next_out = reinterpret_cast<Bytef*>(to);
        // zlib counts in uInt, which may be narrower than size_t, so one call offers at most 1
        // GiB.
        m_Stream.avail_out = static_cast<uInt>(std::min<size_t>(room, 1u << 30));
        const uInt offered = m_Stream.avail_out;
        for (;;) {
            if (m_InAt == m_InSize && !m_RawEnd && !ReadInput(error)) {
                return -1;
            }
            // Set anew in each round, since ReadInput moves the bytes within the buffer.
            m_Stream.next_in = m_In.get() + m_InAt;
            m_Stream.avail_in = static_cast<uInt>(m_InSize - m_InAt);
            const int result = inflate(&m_Stream, Z_NO_FLUSH);
            // What inflate left over stays for the next round: with 65536 bytes in the buffer and
            // 536 left, m_InAt becomes 65000.
            m_InAt = m_InSize - m_Stream.avail_in;
            const long produced = static_cast<long>(offered - m_Stream.avail_out);
            if (result == Z_STREAM_END) {
                // Another member of a concatenation goes on; anything else behind the last
                // one (the zeros some tools pad with) is ignored, as gzip itself does.
                while (m_InSize - m_InAt < 2 && !m_RawEnd) {
                    // The two magic bytes of a next member may be split between two reads.
                    if (!ReadInput(error)) {
                        return -1;
                    }
                }
                if (!IsGzip(m_In.get() + m_InAt, m_InSize - m_InAt)) {
                    m_Finished = true;
                    return produced;
                }
                // Prepares for the next member's header but leaves the output position alone, so
                // its data follows directly.
                inflateReset(&m_Stream);
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                *error = kDamaged;
                return -1;
            } else if (m_InAt == m_InSize && m_RawEnd && m_Stream.avail_out != 0) {
                // Room left in the output means that inflate holds nothing back. Bytes already
                // produced are handed over first; the next call produces none and reports the
                // damage.
                if (produced > 0) {
                    return produced;  // the rest is reported at the next read
                }
                *error = kDamaged;  // the input ended inside a member
                return -1;
            }
            // A header alone may yield no output; returning 0 for it would look like the end, so
            // the loop goes on.
            if (produced > 0) {
                return produced;
            }
        }
    }
    z_stream m_Stream;
    bool m_Finished = false;
#endif

    int m_Fd;
    bool m_Owned;
    std::unique_ptr<unsigned char[]> m_In;
    size_t m_InSize = 0;
    size_t m_InAt = 0;
    // The file has no more bytes, though the buffer or zlib may still hold some.
    bool m_RawEnd = false;
    bool m_Gzip = false;
};

}  // namespace

std::unique_ptr<Source> OpenFileSource(const std::string& name, std::string* error) {
    const bool standardInput = name == "-";
    const int fd = standardInput ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = strerror(errno);
        return nullptr;
    }
    // Owns the descriptor from here on, so a failing Start closes it on return.
    std::unique_ptr<FileBytes> source(new FileBytes(fd, !standardInput));
    if (!source->Start(error)) {
        return nullptr;
    }
    return std::unique_ptr<Source>(source.release());
}

}  // namespace logtrace_cat

// The window over a file's bytes, and the two parsers that walk it: each pass goes on
// where the last one stopped, so that no byte is looked at again as the window moves.
#include "log_stream.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "extended/document_format.h"

namespace logtrace_cat {

namespace {

class MemoryBytes : public Source {
  public:
    explicit MemoryBytes(std::string_view bytes) : m_Bytes(bytes) {}
    long Read(char* to, size_t room, std::string*) override {
        const size_t n = std::min(room, m_Bytes.size());
        memcpy(to, m_Bytes.data(), n);
        m_Bytes.remove_prefix(n);
        return static_cast<long>(n);
    }

  private:
    std::string_view m_Bytes;
};

constexpr std::string_view kRecordOpen = "<ln>";
constexpr std::string_view kRecordClose = "</ln>";
constexpr std::string_view kDateOpen = "<date>";
constexpr std::string_view kDateClose = "</date>";

// Where a search for `tag` that found none in `size` bytes goes on once more follow.
size_t ResumeAt(size_t from, size_t size, std::string_view tag) {
    return std::max(from, size >= tag.size() ? size - (tag.size() - 1) : 0);
}

}  // namespace

std::unique_ptr<Source> MemorySource(std::string_view bytes) {
    return std::unique_ptr<Source>(new MemoryBytes(bytes));
}

LogStream::LogStream(size_t window, size_t largest) : m_Window(window), m_Largest(largest) {}

LogStream::~LogStream() = default;

Format LogStream::Form() const {
    return m_Xml ? Format::kXml : TextFormat(m_State.form);
}

bool LogStream::ReadMore(std::string* error) {
    while (m_Size < m_Capacity && !m_End) {
        const long n = m_Source->Read(m_Bytes.get() + m_Size, m_Capacity - m_Size, error);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            m_End = true;
            break;
        }
        // No message of a text log holds a NUL: such a file is nothing a logger wrote.
        if (m_Text && memchr(m_Bytes.get() + m_Size, '\0', static_cast<size_t>(n)) != nullptr) {
            *error = "binary content";
            return false;
        }
        m_Size += static_cast<size_t>(n);
    }
    return true;
}

bool LogStream::Refill(bool* full, std::string* error) {
    *full = false;
    size_t keep = m_Size - m_State.at;
    // The window back to its usual size once the long unit that grew it is read.
    const size_t capacity = m_Capacity > m_Window && keep < m_Window / 2 ? m_Window
                            : keep == m_Capacity ? std::min(m_Capacity * 2, m_Largest)
                                                 : m_Capacity;
    if (capacity != m_Capacity) {
        std::unique_ptr<char[]> bytes(new char[capacity]);
        memcpy(bytes.get(), m_Bytes.get() + m_State.at, keep);
        m_Bytes = std::move(bytes);
        m_Capacity = capacity;
    } else if (m_State.at > 0) {
        memmove(m_Bytes.get(), m_Bytes.get() + m_State.at, keep);
    }
    m_Base += static_cast<long long>(m_State.at);
    m_Size = keep;
    m_State.at = 0;
    if (m_Size == m_Capacity) {
        *full = true;  // at the largest: what the window holds is read as it is
        return true;
    }
    return ReadMore(error);
}

bool LogStream::Grow(std::string* error) {
    const size_t capacity = std::min(m_Capacity * 2, m_Largest);
    std::unique_ptr<char[]> bytes(new char[capacity]);
    memcpy(bytes.get(), m_Bytes.get(), m_Size);
    m_Bytes = std::move(bytes);
    m_Capacity = capacity;
    return ReadMore(error);
}

bool LogStream::Open(std::unique_ptr<Source> source, std::string* error) {
    m_Source = std::move(source);
    m_Capacity = m_Window;
    m_Bytes.reset(new char[m_Capacity]);
    if (!ReadMore(error)) {
        return false;
    }
    // The form shows in the first bytes of the detection window.
    while (m_Size < logtrace::kDetectionWindow && !m_End && m_Capacity < m_Largest) {
        if (!Grow(error)) {
            return false;
        }
    }
    m_Xml = LooksLikeXml(std::string_view(m_Bytes.get(), m_Size));
    if (m_Xml) {
        // The head ends with "<doc>"; a window of the largest size without it is no head.
        while (std::string_view(m_Bytes.get(), m_Size).find(logtrace::kHeadEnd) ==
               std::string_view::npos) {
            if (m_End || m_Capacity == m_Largest) {
                *error = "an XML document without its <doc> element";
                return false;
            }
            if (!Grow(error)) {
                return false;
            }
        }
        m_Utf8 = DeclaresUtf8(std::string_view(m_Bytes.get(), m_Size));
    } else {
        if (memchr(m_Bytes.get(), '\0', m_Size) != nullptr) {
            *error = "binary content";
            return false;
        }
        m_Text = true;
    }
    // The first window read through once without giving out anything: a fault in it
    // refuses the file before any of it is printed.
    const State start = m_State;
    Entry entry;
    for (Step step; (step = Parse(&entry, false)) != Step::kMore && step != Step::kEnd;) {
        if (step == Step::kFault) {
            *error = m_State.fault;
            return false;
        }
    }
    m_State = start;
    return true;
}

bool LogStream::Next(Entry* entry, std::string* error) {
    bool full = false;
    for (;;) {
        switch (Parse(entry, full)) {
            case Step::kEntry:
                return true;
            case Step::kEnd:
                return false;
            case Step::kFault:
                *error = m_State.fault;
                return false;
            case Step::kMore:
                break;
        }
        if (m_End) {
            return false;
        }
        std::string failure;
        if (!Refill(&full, &failure)) {
            m_State.fault = failure;  // what is whole before it still comes out
        }
    }
}

LogStream::Step LogStream::Parse(Entry* out, bool full) {
    return m_Xml ? ParseXml(out, full) : ParseText(out, full);
}

LogStream::Step LogStream::ParseText(Entry* out, bool full) {
    State& s = m_State;
    if (s.queued) {
        std::swap(*out, s.queuedEntry);
        s.queued = false;
        return Step::kEntry;
    }
    const char* const bytes = m_Bytes.get();
    while (s.fault.empty()) {
        if (s.skip == State::Skip::kLine) {  // the rest of a line longer than the window
            const void* lineEnd = memchr(bytes + s.at, '\n', m_Size - s.at);
            if (lineEnd == nullptr) {
                s.at = m_Size;
                if (!m_End) {
                    return Step::kMore;
                }
            } else {
                s.at = static_cast<size_t>(static_cast<const char*>(lineEnd) - bytes) + 1;
            }
            s.skip = State::Skip::kNone;
            continue;
        }
        if (s.at == m_Size && m_End) {
            if (s.pending) {
                std::swap(*out, s.pendingEntry);
                s.pending = false;
                return Step::kEntry;
            }
            return Step::kEnd;
        }
        const void* found = memchr(bytes + s.at, '\n', m_Size - s.at);
        size_t end = m_Size;
        size_t next = m_Size;
        if (found != nullptr) {
            end = static_cast<size_t>(static_cast<const char*>(found) - bytes);
            next = end + 1;
        } else if (!m_End && !full) {
            return Step::kMore;
        }
        const bool cut = found == nullptr && !m_End;
        std::string_view line(bytes + s.at, end - s.at);
        if (!cut && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const long long offset = m_Base + static_cast<long long>(s.at);
        s.at = next;
        ++s.lines;
        if (cut) {
            s.skip = State::Skip::kLine;
        }
        const LineKind kind = ReadTextLine(line, offset, &s.date, &s.fresh, &s.form);
        if (kind == LineKind::kRecord) {
            s.fresh.cut = s.fresh.cut || cut;
            std::swap(s.pendingEntry, s.fresh);
            if (s.pending) {
                std::swap(*out, s.fresh);
                return Step::kEntry;
            }
            s.pending = true;
            continue;
        }
        if (kind == LineKind::kDay) {
            if (s.pending) {
                std::swap(*out, s.pendingEntry);
                std::swap(s.queuedEntry, s.fresh);
                s.pending = false;
                s.queued = true;
                return Step::kEntry;
            }
            std::swap(*out, s.fresh);
            return Step::kEntry;
        }
        if (cut && s.pending) {
            s.pendingEntry.cut = true;  // a line that may have gone on with it was cut
        }
        if (kind == LineKind::kTitle || kind == LineKind::kBlank) {
            continue;
        }
        if (kind == LineKind::kOther && s.pending) {  // a message that held a line end
            AppendLine(line, &s.pendingEntry);
            continue;
        }
        s.fault = "line " + std::to_string(s.lines) +
                  (kind == LineKind::kBadRecord ? " holds no valid encoding" : " is no log line");
    }
    if (s.pending) {  // whole before the fault
        std::swap(*out, s.pendingEntry);
        s.pending = false;
        return Step::kEntry;
    }
    return Step::kFault;
}

LogStream::Step LogStream::ParseXml(Entry* out, bool full) {
    State& s = m_State;
    const char* const bytes = m_Bytes.get();
    const std::string_view view(bytes, m_Size);
    while (s.fault.empty()) {
        if (s.ended) {
            return Step::kEnd;
        }
        if (s.skip != State::Skip::kNone) {  // the rest of an element longer than the window
            const std::string_view close =
                s.skip == State::Skip::kRecord ? kRecordClose : kDateClose;
            const size_t end = view.find(close, s.at);
            if (end == std::string_view::npos) {
                s.at = ResumeAt(s.at, m_Size, close);
                if (m_End) {
                    s.ended = true;  // cut short: the document ends before it
                    return Step::kEnd;
                }
                return Step::kMore;
            }
            s.at = end + close.size();
            s.skip = State::Skip::kNone;
            if (s.held) {
                s.held = false;
                std::swap(*out, s.heldEntry);
                return Step::kEntry;
            }
            continue;
        }
        // The next record or day title's date, whichever comes first.
        size_t at = s.at;
        bool record = false;
        bool date = false;
        for (;;) {
            const void* tag = memchr(bytes + at, '<', m_Size - at);
            if (tag == nullptr) {
                at = m_Size;
                break;
            }
            at = static_cast<size_t>(static_cast<const char*>(tag) - bytes);
            record = view.compare(at, kRecordOpen.size(), kRecordOpen) == 0;
            date = view.compare(at, kDateOpen.size(), kDateOpen) == 0;
            if (record || date || (m_Size - at < kDateOpen.size() && !m_End)) {
                break;
            }
            ++at;
        }
        if (!record && !date) {
            s.at = at;
            return m_End ? Step::kEnd : Step::kMore;
        }
        const std::string_view open = record ? kRecordOpen : kDateOpen;
        const std::string_view close = record ? kRecordClose : kDateClose;
        const size_t from = std::max(at + open.size(), s.at + s.searched);
        const size_t end = view.find(close, from);
        if (end == std::string_view::npos) {
            if (m_End) {
                s.ended = true;  // cut short: the document ends here
                return Step::kEnd;
            }
            if (!full) {
                s.at = at;
                s.searched = ResumeAt(from, m_Size, close) - at;
                return Step::kMore;
            }
            // Longer than the window at its largest: read from what it holds, and given
            // out once its end is found.
            s.searched = 0;
            if (record) {
                if (!ReadXmlRecord(view.substr(at), true, m_Utf8, s.date, &s.heldEntry,
                                   &m_Scratch)) {
                    s.fault = "a record holds no valid encoding";
                    break;
                }
                s.heldEntry.offset = m_Base + static_cast<long long>(at);
                s.held = !s.heldEntry.time.empty();
                s.skip = State::Skip::kRecord;
            } else {
                if (!ReadXmlDate(view.substr(at + open.size()), &s.date, &s.heldEntry)) {
                    s.ended = true;
                    return Step::kEnd;
                }
                s.held = true;
                s.skip = State::Skip::kDate;
            }
            s.at = ResumeAt(at + open.size(), m_Size, close);
            continue;
        }
        s.searched = 0;
        s.at = end + close.size();
        if (date) {
            if (!ReadXmlDate(view.substr(at + open.size(), end - at - open.size()), &s.date,
                             &s.fresh)) {
                s.ended = true;  // no date: the document is read no further
                return Step::kEnd;
            }
            std::swap(*out, s.fresh);
            return Step::kEntry;
        }
        if (!ReadXmlRecord(view.substr(at, end - at), false, m_Utf8, s.date, &s.fresh,
                           &m_Scratch)) {
            s.fault = "a record holds no valid encoding";
            break;
        }
        if (!s.fresh.time.empty()) {
            s.fresh.offset = m_Base + static_cast<long long>(at);
            std::swap(*out, s.fresh);
            return Step::kEntry;
        }
    }
    return Step::kFault;
}

}  // namespace logtrace_cat

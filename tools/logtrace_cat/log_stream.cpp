// The window over a file's bytes, and the two parsers that walk it: each pass goes on
// where the last one stopped, so that no byte is looked at again as the window moves.
#include "log_stream.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <utility>

#include "byte_scan.h"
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
    // A larger window that memory does not allow leaves the unit read as it is, cut.
    std::unique_ptr<char[]> bytes(capacity == m_Capacity ? nullptr
                                                         : new (std::nothrow) char[capacity]);
    if (bytes != nullptr) {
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
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[capacity]);
    if (bytes == nullptr) {
        *error = "out of memory";
        return false;
    }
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
    for (Step step; (step = Parse(false)) != Step::kMore && step != Step::kEnd;) {
        if (step == Step::kFault) {
            *error = m_State.fault;
            return false;
        }
    }
    m_State = start;
    return true;
}

Entry* LogStream::Next(std::string* error) {
    bool full = false;
    for (;;) {
        switch (Parse(full)) {
            case Step::kEntry:
                return &m_State.slots[m_State.given];
            case Step::kEnd:
                return nullptr;
            case Step::kFault:
                *error = m_State.fault;
                return nullptr;
            case Step::kMore:
                break;
        }
        if (m_End) {
            return nullptr;
        }
        std::string failure;
        if (!Refill(&full, &failure)) {
            m_State.fault = failure;  // what is whole before it still comes out
        }
    }
}

int LogStream::State::Free() const {
    int slot = 0;
    while (slot == given || slot == pending || slot == queued || slot == held) {
        ++slot;
    }
    return slot;
}

LogStream::Step LogStream::Give(int slot) {
    m_State.given = slot;
    return Step::kEntry;
}

LogStream::Step LogStream::Parse(bool full) {
    m_State.given = -1;  // the caller is done with it
    return m_Xml ? ParseXml(full) : ParseText(full);
}

LogStream::Step LogStream::ParseText(bool full) {
    State& s = m_State;
    if (s.queued >= 0) {
        const int day = s.queued;
        s.queued = -1;
        return Give(day);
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
            if (s.pending >= 0) {
                const int record = s.pending;
                s.pending = -1;
                return Give(record);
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
            s.cutAny = true;
        }
        const int fresh = s.Free();
        Entry& entry = s.slots[fresh];
        const LineKind kind = ReadTextLine(line, offset, &s.date, &entry, &s.form);
        if (kind == LineKind::kRecord) {
            entry.cut = entry.cut || cut;
            const int before = s.pending;
            s.pending = fresh;
            if (before >= 0) {
                return Give(before);
            }
            continue;
        }
        if (kind == LineKind::kDay) {
            if (s.pending >= 0) {
                const int record = s.pending;
                s.pending = -1;
                s.queued = fresh;
                return Give(record);
            }
            return Give(fresh);
        }
        if (cut && s.pending >= 0) {
            s.slots[s.pending].cut = true;  // a line that may have gone on with it was cut
        }
        if (kind == LineKind::kTitle || kind == LineKind::kBlank) {
            continue;
        }
        if (kind == LineKind::kOther && s.pending >= 0) {  // a message that held a line end
            AppendLine(line, &s.slots[s.pending]);
            continue;
        }
        s.fault = "line " + std::to_string(s.lines) +
                  (kind == LineKind::kBadRecord ? " holds no valid encoding" : " is no log line");
    }
    if (s.pending >= 0) {  // whole before the fault
        const int record = s.pending;
        s.pending = -1;
        return Give(record);
    }
    return Step::kFault;
}

LogStream::Step LogStream::ParseXml(bool full) {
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
            if (s.held >= 0) {
                const int held = s.held;
                s.held = -1;
                return Give(held);
            }
            continue;
        }
        // The next record or day title's date, whichever comes first.
        ByteScan tags(bytes, s.at, m_Size, '<');
        size_t at = 0;
        bool record = false;
        bool date = false;
        while ((at = tags.Next()) < m_Size) {
            const size_t left = m_Size - at;
            record = left >= kRecordOpen.size() && memcmp(bytes + at, "<ln>", 4) == 0;
            date = !record && left >= kDateOpen.size() && memcmp(bytes + at, "<date>", 6) == 0;
            if (record || date || (left < kDateOpen.size() && !m_End)) {
                break;
            }
        }
        if (!record && !date) {
            s.at = at;
            return m_End ? Step::kEnd : Step::kMore;
        }
        const int fresh = s.Free();
        Entry& entry = s.slots[fresh];
        if (record) {
            RecordFields fields;
            const size_t end = WalkRecord(view, at + kRecordOpen.size(), &fields);
            if (end == std::string_view::npos && (m_End || !full)) {
                if (m_End) {
                    s.ended = true;  // cut short: the document ends here
                    return Step::kEnd;
                }
                s.at = at;
                return Step::kMore;
            }
            // Longer than the window at its largest: read from what it holds, and given
            // out once its end is found.
            const bool cutShort = end == std::string_view::npos;
            if (!ReadRecordFields(view.substr(0, cutShort ? m_Size : end), fields, cutShort, m_Utf8,
                                  s.date, &entry, &m_Scratch)) {
                s.fault = "a record holds no valid encoding";
                break;
            }
            entry.offset = m_Base + static_cast<long long>(at);
            if (cutShort) {
                s.cutAny = true;
                s.held = entry.time.empty() ? -1 : fresh;
                s.skip = State::Skip::kRecord;
                s.at = ResumeAt(at + kRecordOpen.size(), m_Size, kRecordClose);
                continue;
            }
            s.at = end + kRecordClose.size();
            if (!entry.time.empty()) {
                return Give(fresh);
            }
            continue;
        }
        const size_t textAt = at + kDateOpen.size();
        const size_t end = view.find(kDateClose, textAt);
        if (end == std::string_view::npos) {
            if (m_End) {
                s.ended = true;  // cut short: the document ends here
                return Step::kEnd;
            }
            if (!full) {
                s.at = at;
                return Step::kMore;
            }
            if (!ReadXmlDate(view.substr(textAt), &s.date, &entry)) {
                s.ended = true;
                return Step::kEnd;
            }
            s.held = fresh;
            s.skip = State::Skip::kDate;
            s.cutAny = true;
            s.at = ResumeAt(textAt, m_Size, kDateClose);
            continue;
        }
        s.at = end + kDateClose.size();
        if (!ReadXmlDate(view.substr(textAt, end - textAt), &s.date, &entry)) {
            s.ended = true;  // no date: the document is read no further
            return Step::kEnd;
        }
        return Give(fresh);
    }
    return Step::kFault;
}

}  // namespace logtrace_cat

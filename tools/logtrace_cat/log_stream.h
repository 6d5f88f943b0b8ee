// A whole reading of one file, in one pass through a window of its bytes: records come
// out one by one, and memory stays within the window, whatever the file's size.
#ifndef LOGTRACE_TOOLS_LOG_STREAM_H
#define LOGTRACE_TOOLS_LOG_STREAM_H

#include <stddef.h>

#include <memory>
#include <string>
#include <string_view>

#include "log_reader.h"

namespace logtrace_cat {

// Where a stream's bytes come from.
class Source {
  public:
    virtual ~Source() = default;
    // Up to `room` bytes into `to`: how many, 0 at the end, -1 with `*error` set.
    virtual long Read(char* to, size_t room, std::string* error) = 0;
};

// The bytes of memory (the caller keeps them while the source is read).
std::unique_ptr<Source> MemorySource(std::string_view bytes);

// How much of a file a stream holds: kWindow bytes, and up to kUnitLimit while a line or
// record longer than that is read. The first kWindow bytes are checked whole before the
// first record comes out, so that a file that small which is no log prints nothing.
constexpr size_t kWindow = size_t{256} << 10;

class LogStream {
  public:
    // `window` and `largest`: the window's usual and largest sizes (smaller ones let a
    // test see every read boundary).
    explicit LogStream(size_t window = kWindow, size_t largest = kUnitLimit);
    ~LogStream();
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    // Reads the beginning: the form, and the first window checked. False, with `*error`
    // set, when the source cannot be read or is no log.
    bool Open(std::unique_ptr<Source> source, std::string* error);

    // The next entry (valid until the next call; the caller may change it). Null at the
    // end, and at a fault found further on, with `*error` set (the entries before it
    // have come out).
    Entry* Next(std::string* error);

    Format Form() const;

    // True once a line or element longer than the window at its largest has been read cut
    // (a record of it may then be missing, as its time lay past what was read).
    bool CutAny() const { return m_State.cutAny; }

  private:
    enum class Step { kEntry, kMore, kEnd, kFault };
    // What a pass over the window has reached; copied to check the first window without
    // taking anything from it. Entries are parsed into slots, which pass from one role to
    // another without being copied.
    struct State {
        size_t at = 0;        // the next byte to read, in the window
        long long lines = 0;  // text: lines read
        std::string date;     // the date of the day the next records belong to
        TextForm form;
        enum class Skip { kNone, kLine, kRecord, kDate } skip = Skip::kNone;
        bool ended = false;   // the document ends (an element cut short)
        bool cutAny = false;  // see CutAny
        std::string fault;    // a fault that ends the reading once the pending entry is out
        Entry slots[4];
        int given = -1;    // the slot given out last
        int pending = -1;  // text: a record that waits for a line that may go on with it
        int queued = -1;   // text: a day that comes out next
        int held = -1;     // what comes out once the end of what holds it is found
        int Free() const;  // a slot in none of these roles
    };

    Step Parse(bool full);
    Step ParseText(bool full);
    Step ParseXml(bool full);
    // Gives out the entry in `slot`.
    Step Give(int slot);
    // Moves what is left to the window's start and reads more (growing the window for a
    // unit longer than it). `*full` when the window is at its largest and full.
    bool Refill(bool* full, std::string* error);
    bool ReadMore(std::string* error);
    // The window twice as large (up to the largest), filled.
    bool Grow(std::string* error);

    std::unique_ptr<Source> m_Source;
    size_t m_Window;
    size_t m_Largest;
    std::unique_ptr<char[]> m_Bytes;
    size_t m_Capacity = 0;
    size_t m_Size = 0;
    long long m_Base = 0;  // where the window starts in the content
    bool m_End = false;    // the source has no more bytes
    bool m_Xml = false;
    bool m_Text = false;  // a text log: bytes read later are checked for NUL
    bool m_Utf8 = false;
    State m_State;
    std::string m_Scratch;
};

}  // namespace logtrace_cat

#endif  // LOGTRACE_TOOLS_LOG_STREAM_H

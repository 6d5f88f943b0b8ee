// The C interface: each function forwards to the member it is named from.
#include "logtrace_c.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <new>

#include "common/compiler.h"
#include "common/log_file.h"
#include "common/thread_context.h"
#include "extended/shared_logger.h"
#include "logtrace.h"

// Gives C callers both loggers through opaque handles, each handle being the logger object's own
// address under another type. Calls that take a logger test it for null, or pass it to a delete
// that accepts null, then forward to the C++ member. Formatted calls first turn their arguments
// into text in a Message on the stack and hand that text on as the argument of "%s". Extended
// logging calls also check the colour and user data before the member is picked, and record a
// misfit as that logger's failure. The context calls take no logger and forward to the context
// functions.
static_assert(LOGTRACE_EXT_MAX_MESSAGE == logtrace::kMaxMessage, "the header says the limit");
// The C header repeats these limits as macros of its own; changing one side alone stops the build
// here.
static_assert(LOGTRACE_CONTEXT_MAX_PAIRS == logtrace::kMaxContextPairs &&
                  LOGTRACE_CONTEXT_MAX_TEXT == logtrace::kMaxContextText,
              "the header says the limits");
// Capture and restore are given only a pointer to the caller's snapshot, with no size, so this
// equality is what ties the C struct to the bytes the context code works with.
static_assert(sizeof(logtrace_context_snapshot) == logtrace::kContextSnapshotSize,
              "a snapshot holds the context");

namespace {

// The cast checks nothing: the handle must come from logtrace_plain_new, and a handle of the other
// logger would be used as the wrong class.
CSysLog* Plain(logtrace_plain* log) {
    return reinterpret_cast<CSysLog*>(log);
}

CSysLogEx* Ext(logtrace_ext* log) {
    return reinterpret_cast<CSysLogEx*>(log);
}

// A message formatted for a member, which is then given it as "%s" and treats it as it
// treats what it formats itself.
class Message {
  public:
    // A plain line takes the whole message (its logger refuses one too long for it, and one
    // that does not format). A record is cut at the largest message: one byte more than
    // that is kept, so that the member cuts it at a character's end as it would.
    enum Kind { kLine, kRecord };

    Message() = default;
    // A copy would hold the same m_Heap, and both destructors would free it.
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message() { free(m_Heap); }

    // Returns false when there is nothing to log, and the caller then returns 0 without calling
    // the member. Text() has a meaning only after a true result. One Message formats one text,
    // since m_Heap is not released before it is set.
    LOGTRACE_FORMAT(3, 0) bool Format(Kind kind, const char* format, va_list args) {
        if (format == nullptr) {
            return false;
        }
        // A va_list can be walked once. The first pass measures on a copy, which leaves `args`
        // unread for the second pass below.
        va_list first;
        va_copy(first, args);
        const int length = vsnprintf(m_Stack, sizeof m_Stack, format, first);
        va_end(first);
        // A negative length is a formatting error, and the buffer's content is then not relied on.
        // A record still goes out, with an empty message; a line is given up.
        if (length < 0) {
            m_Stack[0] = '\0';
            return kind == kRecord;
        }
        // vsnprintf returns the full length without the terminator, so a length equal to the
        // buffer's size is already one byte too long. A record of that length stays in m_Stack,
        // cut there.
        if (kind == kLine && static_cast<size_t>(length) >= sizeof m_Stack) {
            m_Heap = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
            if (m_Heap == nullptr) {
                return false;
            }
            vsnprintf(m_Heap, static_cast<size_t>(length) + 1, format, args);
        }
        // Reached by a text that fits, a cut record and a line written to the heap alike; Text()
        // tells the last from the others by m_Heap.
        return true;
    }
    const char* Text() const { return m_Heap != nullptr ? m_Heap : m_Stack; }

  private:
    // One byte beyond the limit, and one for the terminator. Were the limit 10, the array would
    // have 12 bytes and a 15-byte record would keep 11, so the member still sees more than 10 and
    // does the cut itself.
    char m_Stack[logtrace::kMaxMessage + 2];
    // Null while the text is in m_Stack; the destructor's free accepts that.
    char* m_Heap = nullptr;
};

// Copies a text to a caller's buffer, cut to `size` bytes and terminated.
void FailureText(const char* from, char* text, unsigned int size) {
    // A null buffer or a size of 0 leaves nothing to write to. The size counts the terminator:
    // with 4, "abcdef" becomes "abc".
    if (text != nullptr && size > 0) {
        snprintf(text, size, "%s", from);
    }
}

}  // namespace

extern "C" {

const char* LOGTRACE_CALL logtrace_version(void) {
    return LOGTRACE_VERSION;
}

logtrace_plain* LOGTRACE_CALL logtrace_plain_new(void) {
    // When memory runs out the result is null instead of an exception from the allocation. The
    // functions that take a logger accept that null.
    return reinterpret_cast<logtrace_plain*>(new (std::nothrow) CSysLog());
}

void LOGTRACE_CALL logtrace_plain_free(logtrace_plain* log) {
    delete Plain(log);
}

void LOGTRACE_CALL logtrace_plain_set_log_mark(logtrace_plain* log, int mark,
                                               unsigned int megabytes, const char* path) {
    if (log != nullptr) {
        Plain(log)->SetLogMark(mark, megabytes, path);
    }
}

// The size is in bytes here but in megabytes in logtrace_plain_set_log_mark: 10 means ten bytes in
// this call.
void LOGTRACE_CALL logtrace_plain_set_log_file_path(logtrace_plain* log, const char* path,
                                                    long long bytes) {
    if (log != nullptr) {
        Plain(log)->SetLogFilePath(path, bytes);
    }
}

void LOGTRACE_CALL logtrace_plain_set_log_max_size(logtrace_plain* log, long long bytes) {
    if (log != nullptr) {
        Plain(log)->SetLogMaxSize(bytes);
    }
}

void LOGTRACE_CALL logtrace_plain_set_max_log_size_in_mb(logtrace_plain* log, int megabytes) {
    if (log != nullptr) {
        Plain(log)->SetMaxLogSizeInMB(megabytes);
    }
}

void LOGTRACE_CALL logtrace_plain_set_retention(logtrace_plain* log, unsigned int keep_files,
                                                unsigned int keep_days,
                                                unsigned int keep_total_mb) {
    if (log != nullptr) {
        Plain(log)->SetRetention(keep_files, keep_days, keep_total_mb);
    }
}

void LOGTRACE_CALL logtrace_plain_set_durable(logtrace_plain* log, int durable) {
    if (log != nullptr) {
        // C passes flags as int: any value but 0 turns the option on, 2 as well as 1.
        Plain(log)->SetDurable(durable != 0);
    }
}

void LOGTRACE_CALL logtrace_plain_set_write_context(logtrace_plain* log, int write_context) {
    if (log != nullptr) {
        Plain(log)->SetWriteContext(write_context != 0);
    }
}

void LOGTRACE_CALL logtrace_plain_set_line_escape(logtrace_plain* log, int line_escape) {
    if (log != nullptr) {
        Plain(log)->SetLineEscape(line_escape != 0);
    }
}

int LOGTRACE_CALL logtrace_plain_remove_old_files(logtrace_plain* log) {
    // -1 stands for a null logger; otherwise the member's own result is returned.
    return log != nullptr ? Plain(log)->RemoveOldFiles() : -1;
}

void LOGTRACE_CALL logtrace_plain_set_compression(logtrace_plain* log, int level) {
    if (log != nullptr) {
        Plain(log)->SetCompression(level);
    }
}

void LOGTRACE_CALL logtrace_plain_set_compression_delay(logtrace_plain* log, unsigned int seconds) {
    if (log != nullptr) {
        Plain(log)->SetCompressionDelay(seconds);
    }
}

int LOGTRACE_CALL logtrace_plain_compress_old_files(logtrace_plain* log) {
    return log != nullptr ? Plain(log)->CompressOldFiles() : -1;
}

void LOGTRACE_CALL logtrace_plain_set_min_free_space(logtrace_plain* log, unsigned int megabytes) {
    if (log != nullptr) {
        Plain(log)->SetMinFreeSpace(megabytes);
    }
}

int LOGTRACE_CALL logtrace_plain_vlog(logtrace_plain* log, const char* format, va_list args) {
    Message message;
    // The order matters: the logger is tested before anything is formatted, and Text() is read
    // only after Format succeeded. The && makes the result 1 or 0. `message` outlives the call to
    // Log, which reads its buffer.
    return log != nullptr && message.Format(Message::kLine, format, args) &&
           Plain(log)->Log("%s", message.Text());
}

int LOGTRACE_CALL logtrace_plain_log_text(logtrace_plain* log, const char* message) {
    // The text is an argument and not a format, so a percent sign in it, as in "100% done", is
    // logged as it stands. It is passed without a copy through Message.
    return log != nullptr && message != nullptr && Plain(log)->Log("%s", message);
}

int LOGTRACE_CALL logtrace_plain_log(logtrace_plain* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is kept in a variable so that va_end runs before the return; vlog may have used
    // up `args`, which is not read again.
    const int result = logtrace_plain_vlog(log, format, args);
    va_end(args);
    return result;
}

logtrace_ext* LOGTRACE_CALL logtrace_ext_new(void) {
    return reinterpret_cast<logtrace_ext*>(new (std::nothrow) CSysLogEx());
}

void LOGTRACE_CALL logtrace_ext_free(logtrace_ext* log) {
    // Compared without making the shared logger: a free never waits for a fork.
    if (Ext(log) != logtrace::SharedLoggerIfMade()) {
        delete Ext(log);
    }
}

logtrace_ext* LOGTRACE_CALL logtrace_ext_instance(void) {
    // The address of a reference, so not null. It may be given to logtrace_ext_free, which leaves
    // it alone.
    return reinterpret_cast<logtrace_ext*>(&CSysLogEx::Instance());
}

void LOGTRACE_CALL logtrace_ext_set_log_mark(logtrace_ext* log, unsigned int mark,
                                             unsigned int megabytes, const char* path) {
    if (log != nullptr) {
        Ext(log)->SetLogMark(mark, megabytes, path);
    }
}

void LOGTRACE_CALL logtrace_ext_set_log_file_path(logtrace_ext* log, const char* path,
                                                  long long bytes) {
    if (log != nullptr) {
        Ext(log)->SetLogFilePath(path, bytes);
    }
}

void LOGTRACE_CALL logtrace_ext_set_log_max_size(logtrace_ext* log, long long bytes) {
    if (log != nullptr) {
        Ext(log)->SetLogMaxSize(bytes);
    }
}

void LOGTRACE_CALL logtrace_ext_set_retention(logtrace_ext* log, unsigned int keep_files,
                                              unsigned int keep_days, unsigned int keep_total_mb) {
    if (log != nullptr) {
        Ext(log)->SetRetention(keep_files, keep_days, keep_total_mb);
    }
}

void LOGTRACE_CALL logtrace_ext_set_durable(logtrace_ext* log, int durable) {
    if (log != nullptr) {
        Ext(log)->SetDurable(durable != 0);
    }
}

void LOGTRACE_CALL logtrace_ext_set_write_context(logtrace_ext* log, int write_context) {
    if (log != nullptr) {
        Ext(log)->SetWriteContext(write_context != 0);
    }
}

void LOGTRACE_CALL logtrace_ext_set_line_escape(logtrace_ext* log, int line_escape) {
    if (log != nullptr) {
        Ext(log)->SetLineEscape(line_escape != 0);
    }
}

int LOGTRACE_CALL logtrace_ext_remove_old_files(logtrace_ext* log) {
    return log != nullptr ? Ext(log)->RemoveOldFiles() : -1;
}

void LOGTRACE_CALL logtrace_ext_set_compression(logtrace_ext* log, int level) {
    if (log != nullptr) {
        Ext(log)->SetCompression(level);
    }
}

void LOGTRACE_CALL logtrace_ext_set_compression_delay(logtrace_ext* log, unsigned int seconds) {
    if (log != nullptr) {
        Ext(log)->SetCompressionDelay(seconds);
    }
}

int LOGTRACE_CALL logtrace_ext_compress_old_files(logtrace_ext* log) {
    return log != nullptr ? Ext(log)->CompressOldFiles() : -1;
}

void LOGTRACE_CALL logtrace_ext_set_min_free_space(logtrace_ext* log, unsigned int megabytes) {
    if (log != nullptr) {
        Ext(log)->SetMinFreeSpace(megabytes);
    }
}

void LOGTRACE_CALL logtrace_ext_enable(logtrace_ext* log, int enabled) {
    if (log != nullptr) {
        Ext(log)->Enable(enabled);
    }
}

void LOGTRACE_CALL logtrace_ext_set_level(logtrace_ext* log, unsigned int level) {
    if (log != nullptr) {
        Ext(log)->SetLevel(level);
    }
}

unsigned int LOGTRACE_CALL logtrace_ext_get_level(const logtrace_ext* log) {
    // The cast is written out because Ext takes a handle that is not const. 0 for a null logger is
    // also a usable level number, so it does not prove that the logger was null.
    return log != nullptr ? reinterpret_cast<const CSysLogEx*>(log)->GetLevel() : 0;
}

int LOGTRACE_CALL logtrace_plain_last_failure(const logtrace_plain* log, char* text,
                                              unsigned int size) {
    if (log == nullptr) {
        // The caller's buffer is emptied, so it can be printed whatever the result.
        FailureText("", text, size);
        return -1;
    }
    return reinterpret_cast<const CSysLog*>(log)->LastFailure(text, size);
}

void LOGTRACE_CALL logtrace_plain_set_failure_handler(logtrace_plain* log,
                                                      logtrace_failure_handler handler,
                                                      void* context) {
    if (log != nullptr) {
        // A failure already under way is told to the new handler at once, so `context` must be
        // ready for use before this call.
        Plain(log)->SetFailureHandler(handler, context);
    }
}

int LOGTRACE_CALL logtrace_ext_last_failure(const logtrace_ext* log, char* text,
                                            unsigned int size) {
    if (log == nullptr) {
        FailureText("", text, size);
        return -1;
    }
    return reinterpret_cast<const CSysLogEx*>(log)->LastFailure(text, size);
}

void LOGTRACE_CALL logtrace_ext_set_failure_handler(logtrace_ext* log,
                                                    logtrace_failure_handler handler,
                                                    void* context) {
    if (log != nullptr) {
        Ext(log)->SetFailureHandler(handler, context);
    }
}

namespace logtrace {

// A C call refused before its member is called is a failed call of that logger: its last
// failure, and a change its handler hears.
struct CallRefusal {
    // RefusedHeld takes the lock itself to record the failure and calls the handler after giving
    // it back. It counts as a unit of work of its own, so an earlier call's reason does not stand
    // in for this one.
    static void Refuse(CSysLogEx& log, const char* text) {
        log.m_Failure.RefusedHeld(log.m_Lock, os::Refusal::kBadArgument, text);
    }
};

}  // namespace logtrace

namespace {

// A colour type and user data that the members' types hold, or their "none" values: a
// value that would be cut into another one is refused, and the logger says which.
bool ArgumentsFit(CSysLogEx& log, int color, long long user_data) {
    // Room for the longest text below: 54 characters, with a user data number of 20 characters,
    // and the terminator.
    char text[96];
    // Without this test the cast to unsigned char would turn 256 into 0 and 300 into 44. The
    // "none" value is let through first. When both arguments misfit, the colour is the one
    // reported.
    if (color != LOGTRACE_NO_COLOR && (color < 0 || color > 255)) {
        snprintf(text, sizeof text, "the colour type %d is outside 0-255", color);
    } else if (user_data != LOGTRACE_NO_USER_DATA &&
               (user_data < LONG_MIN || user_data > LONG_MAX)) {
        // Depends on the platform's long: with 32 bits, 3000000000 is refused here; with 64 bits,
        // every long long fits.
        snprintf(text, sizeof text, "the user data %lld does not fit a long", user_data);
    } else {
        return true;
    }
    logtrace::CallRefusal::Refuse(log, text);
    return false;
}

// The member whose record holds what was passed: <ct> and <ud> only when given.
int LogExtText(CSysLogEx& ext, unsigned long flags, unsigned long level, int color,
               long long user_data, const char* text) {
    const bool hasColor = color != LOGTRACE_NO_COLOR;
    const bool hasUserData = user_data != LOGTRACE_NO_USER_DATA;
    // Exact for a value that passed ArgumentsFit. For the "none" value the result means nothing
    // and is not used, as hasColor is false; the same goes for userData below.
    const unsigned char colorType = static_cast<unsigned char>(color);
    const long userData = static_cast<long>(user_data);
    if (hasColor && hasUserData) {
        // The overload of Log is chosen by the static types, unsigned char for the colour and long
        // for the user data. Passing the int or the long long directly could pick another overload
        // or be ambiguous.
        return ext.Log(flags, level, colorType, userData, "%s", text);
    }
    if (hasColor) {
        return ext.Log(flags, level, colorType, "%s", text);
    }
    if (hasUserData) {
        return ext.Log(flags, level, userData, "%s", text);
    }
    return ext.Log(flags, level, "%s", text);
}

}  // namespace

int LOGTRACE_CALL logtrace_ext_vlog(logtrace_ext* log, unsigned long flags, unsigned long level,
                                    int color, long long user_data, const char* format,
                                    va_list args) {
    Message message;
    // ArgumentsFit dereferences the logger, so the null test comes first. It runs before Format,
    // so a refused call spends no time formatting.
    if (log == nullptr || !ArgumentsFit(*Ext(log), color, user_data) ||
        !message.Format(Message::kRecord, format, args)) {
        return 0;
    }
    // Hands on the member's int as it is, while logtrace_ext_log_text reduces it to 1 or 0;
    // callers should test for nonzero.
    return LogExtText(*Ext(log), flags, level, color, user_data, message.Text());
}

int LOGTRACE_CALL logtrace_ext_log_text(logtrace_ext* log, unsigned long flags, unsigned long level,
                                        int color, long long user_data, const char* message) {
    // No Message is involved, so a text over the limit reaches the member whole and is not
    // shortened here.
    return log != nullptr && message != nullptr && ArgumentsFit(*Ext(log), color, user_data) &&
           LogExtText(*Ext(log), flags, level, color, user_data, message);
}

int LOGTRACE_CALL logtrace_ext_log(logtrace_ext* log, unsigned long flags, unsigned long level,
                                   int color, long long user_data, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = logtrace_ext_vlog(log, flags, level, color, user_data, format, args);
    va_end(args);
    return result;
}

int LOGTRACE_CALL logtrace_context_push(const char* key, const char* value) {
    return logtrace::PushContext(key, value) ? 1 : 0;
}

void LOGTRACE_CALL logtrace_context_pop(void) {
    logtrace::PopContext();
}

void LOGTRACE_CALL logtrace_context_capture(logtrace_context_snapshot* snapshot) {
    // A null snapshot is ignored and nothing is captured; restoring from null likewise leaves the
    // context as it was.
    if (snapshot != nullptr) {
        logtrace::CaptureContext(snapshot);
    }
}

void LOGTRACE_CALL logtrace_context_restore(const logtrace_context_snapshot* snapshot) {
    if (snapshot != nullptr) {
        logtrace::RestoreContext(snapshot);
    }
}

}  // extern "C"

// logtrace's C interface: the two loggers behind opaque handles, for hosts in C, hosts
// built with another compiler than the library (the classes' layout and name mangling
// are the compiler's), and other languages (Python's ctypes, ...). Plain C types only;
// nothing is thrown. Each function is a member of the classes in logtrace.h, named from
// it: CSysLog::SetLogMark is logtrace_plain_set_log_mark, CSysLogEx::SetLevel is
// logtrace_ext_set_level. What the members promise, these promise.
//
// Errors: a null handle is refused (nothing happens; a function with a result returns
// 0, -1 or null as said below). A function that creates a logger returns null when there
// is no memory for it.
#ifndef LOGTRACE_C_H
#define LOGTRACE_C_H

#include <stdarg.h>

#include "logtrace_marks.h"

#if defined(_WIN32)
#if defined(LOGTRACE_STATIC)
#define LOGTRACE_C_API
#elif defined(logtrace_EXPORTS)
#define LOGTRACE_C_API __declspec(dllexport)
#else
#define LOGTRACE_C_API __declspec(dllimport)
#endif
#define LOGTRACE_CALL __cdecl
#else
#if defined(__GNUC__) || defined(__clang__)
#define LOGTRACE_C_API __attribute__((visibility("default")))
#else
#define LOGTRACE_C_API
#endif
#define LOGTRACE_CALL
#endif

// The format check of a printf-style function, where the compiler knows one.
#if defined(__MINGW32__)
#define LOGTRACE_C_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__) || defined(__clang__)
#define LOGTRACE_C_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define LOGTRACE_C_PRINTF(fmt, args)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The library's version, "MAJOR.MINOR.PATCH". The names below never change within a
// major version.
LOGTRACE_C_API const char* LOGTRACE_CALL logtrace_version(void);

// Called when a logger starts failing (`failing` 1, with the reason's code and text) and
// when it recovers (`failing` 0, code 0, ""), once for each change; see
// logtrace_plain_set_failure_handler.
typedef void(LOGTRACE_CALL* logtrace_failure_handler)(void* context, int failing, int code,
                                                      const char* text);

// ---- The plain logger (CSysLog) -------------------------------------------------------

typedef struct logtrace_plain logtrace_plain;

// A new logger, as CSysLog() makes it (no path yet: every log call fails until one is
// set). Free it with logtrace_plain_free, which closes its file.
LOGTRACE_C_API logtrace_plain* LOGTRACE_CALL logtrace_plain_new(void);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_free(logtrace_plain* log);

// The mark (SLM_*), the emptying size in megabytes and the path (prefix or file name).
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_log_mark(logtrace_plain* log, int mark,
                                                              unsigned int megabytes,
                                                              const char* path);
// The path and the emptying size in bytes; the mark stays.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_log_file_path(logtrace_plain* log,
                                                                   const char* path,
                                                                   long long bytes);
// The emptying size of an SLM_SINGLE_CLEAR file, in bytes.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_log_max_size(logtrace_plain* log,
                                                                  long long bytes);
// The hard limit in megabytes (0 or less: none), after which log calls fail.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_max_log_size_in_mb(logtrace_plain* log,
                                                                        int megabytes);
// Retention of old period files: keep this many files, days, megabytes (0: a rule off).
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_retention(logtrace_plain* log,
                                                               unsigned int keep_files,
                                                               unsigned int keep_days,
                                                               unsigned int keep_total_mb);
// Sweeps now: the number of files removed; -1 when the directory cannot be read or the
// handle is null.
LOGTRACE_C_API int LOGTRACE_CALL logtrace_plain_remove_old_files(logtrace_plain* log);
// Durable mode (nonzero: on): a log call returns 1 only once its line is on stable storage.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_durable(logtrace_plain* log, int durable);

// Compression of closed periods: 0 off (a new logger), 1-9 the gzip level.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_compression(logtrace_plain* log, int level);
// The bound of the compression worker's random delay, in seconds (a new logger: 300).
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_compression_delay(logtrace_plain* log,
                                                                       unsigned int seconds);
// Compresses now in the calling thread: the number of files compressed; 0 when compression
// is off; -1 when the directory cannot be read or the handle is null.
LOGTRACE_C_API int LOGTRACE_CALL logtrace_plain_compress_old_files(logtrace_plain* log);
// The free-space floor in megabytes (0: off).
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_min_free_space(logtrace_plain* log,
                                                                    unsigned int megabytes);
// Context (nonzero: on): each line's message begins with the calling thread's context
// ("[ctx request=42] ", see logtrace_context_push below).
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_write_context(logtrace_plain* log,
                                                                   int write_context);
// Line escaping (nonzero: on): CR, LF, the backslash and the other control bytes of a
// message are written as \r, \n, \\ and \xHH, so that no message spreads over lines.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_line_escape(logtrace_plain* log,
                                                                 int line_escape);

// A line's message, without its prefix, is at most this many bytes (the context prefix
// and escapes included): a longer one makes its log call return 0, and nothing of it is
// written.
#define LOGTRACE_PLAIN_MAX_MESSAGE 18415

// Writes one line; 1 when it was written, 0 when not (or the handle is null).
LOGTRACE_C_API int LOGTRACE_CALL logtrace_plain_log(logtrace_plain* log, const char* format, ...)
    LOGTRACE_C_PRINTF(2, 3);
LOGTRACE_C_API int LOGTRACE_CALL logtrace_plain_vlog(logtrace_plain* log, const char* format,
                                                     va_list args) LOGTRACE_C_PRINTF(2, 0);
// Writes one line whose message is `message` as it stands (no format), as
// logtrace_plain_log(log, "%s", message) does.
LOGTRACE_C_API int LOGTRACE_CALL logtrace_plain_log_text(logtrace_plain* log, const char* message);

// Why the last call failed (CSysLog::LastFailure): the system's error code (errno on
// POSIX, GetLastError on Windows; a failure the logger finds itself, such as a path longer
// than 255 bytes or the hard limit, has the platform's nearest code), 0 when the last call
// that tried to write succeeded; `text` (may be null) gets what failed, on which file and
// why, cut to `size` bytes and terminated. -1 and "" for a null handle.
LOGTRACE_C_API int LOGTRACE_CALL logtrace_plain_last_failure(const logtrace_plain* log, char* text,
                                                             unsigned int size);
// The handler (null: none) that hears when the logger starts failing and when it
// recovers, once for each change, never once per failed call. It runs in a thread that
// logged, outside the logger's lock: it may call this logger or another.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_plain_set_failure_handler(
    logtrace_plain* log, logtrace_failure_handler handler, void* context);

// ---- The extended logger (CSysLogEx) --------------------------------------------------

typedef struct logtrace_ext logtrace_ext;

// A new logger, as CSysLogEx() makes it; free it with logtrace_ext_free.
LOGTRACE_C_API logtrace_ext* LOGTRACE_CALL logtrace_ext_new(void);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_free(logtrace_ext* log);
// The process's shared logger (CSysLogEx::Instance), also the one C++ code of the process
// reaches that way. Never freed: logtrace_ext_free ignores it.
LOGTRACE_C_API logtrace_ext* LOGTRACE_CALL logtrace_ext_instance(void);

// The mark (SLX_*), the emptying size in megabytes and the path.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_log_mark(logtrace_ext* log, unsigned int mark,
                                                            unsigned int megabytes,
                                                            const char* path);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_log_file_path(logtrace_ext* log,
                                                                 const char* path, long long bytes);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_log_max_size(logtrace_ext* log, long long bytes);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_retention(logtrace_ext* log,
                                                             unsigned int keep_files,
                                                             unsigned int keep_days,
                                                             unsigned int keep_total_mb);
LOGTRACE_C_API int LOGTRACE_CALL logtrace_ext_remove_old_files(logtrace_ext* log);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_durable(logtrace_ext* log, int durable);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_compression(logtrace_ext* log, int level);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_compression_delay(logtrace_ext* log,
                                                                     unsigned int seconds);
LOGTRACE_C_API int LOGTRACE_CALL logtrace_ext_compress_old_files(logtrace_ext* log);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_min_free_space(logtrace_ext* log,
                                                                  unsigned int megabytes);
// 0 switches the logger off (every log call returns 0), anything else on.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_enable(logtrace_ext* log, int enabled);
// The level filter: a threshold, or a bit set under SLX_LEVEL_BITS (a new logger: 16).
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_level(logtrace_ext* log, unsigned int level);
// 0 for a null handle.
LOGTRACE_C_API unsigned int LOGTRACE_CALL logtrace_ext_get_level(const logtrace_ext* log);

// Context and line escaping, as the plain logger's. Escaping changes text records only: an
// XML document escapes its message text anyway, and encoded records need none.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_write_context(logtrace_ext* log,
                                                                 int write_context);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_line_escape(logtrace_ext* log, int line_escape);

// A record's message is at most this many bytes (the context prefix included); a longer
// one is cut to it, at the end of a whole character.
#define LOGTRACE_EXT_MAX_MESSAGE 4095

// No colour type, no user data: the record has no <ct> or <ud> element (text records
// carry neither anyway).
#define LOGTRACE_NO_COLOR (-1)
#define LOGTRACE_NO_USER_DATA (-9223372036854775807LL - 1)

// Writes one record, as CSysLogEx::Log with flags (SLX_FILE, SLX_CONSOLE), a level, and a
// colour type (0-255) and user data unless LOGTRACE_NO_COLOR / LOGTRACE_NO_USER_DATA are
// passed. User data is a `long` of the platform: LONG_MIN to LONG_MAX, 32 bits on Windows.
// A colour type outside 0-255 or user data outside `long` is refused, never cut: the call
// returns 0 and writes nothing, and the refusal is the logger's last failure (EINVAL,
// "the colour type 300 is outside 0-255"). 1 when the record was written or nothing was to be
// written (not selected, filtered out); 0 when switched off, when writing failed, when
// refused as above, or for a null handle.
LOGTRACE_C_API int LOGTRACE_CALL logtrace_ext_log(logtrace_ext* log, unsigned long flags,
                                                  unsigned long level, int color,
                                                  long long user_data, const char* format, ...)
    LOGTRACE_C_PRINTF(6, 7);
LOGTRACE_C_API int LOGTRACE_CALL logtrace_ext_vlog(logtrace_ext* log, unsigned long flags,
                                                   unsigned long level, int color,
                                                   long long user_data, const char* format,
                                                   va_list args) LOGTRACE_C_PRINTF(6, 0);
// Writes one record whose message is `message` as it stands (no format), as
// logtrace_ext_log(..., "%s", message) does.
LOGTRACE_C_API int LOGTRACE_CALL logtrace_ext_log_text(logtrace_ext* log, unsigned long flags,
                                                       unsigned long level, int color,
                                                       long long user_data, const char* message);

// As logtrace_plain_last_failure and logtrace_plain_set_failure_handler.
LOGTRACE_C_API int LOGTRACE_CALL logtrace_ext_last_failure(const logtrace_ext* log, char* text,
                                                           unsigned int size);
LOGTRACE_C_API void LOGTRACE_CALL logtrace_ext_set_failure_handler(logtrace_ext* log,
                                                                   logtrace_failure_handler handler,
                                                                   void* context);

// ---- The thread context ----------------------------------------------------------------

// Each thread has a list of key-value pairs, which the loggers that write context
// (logtrace_*_set_write_context) put in front of each message of the thread's calls:
// "[ctx request=42 user=ann] ". Keys and values are escaped there (the backslash, the
// space, '=', ']' and the control bytes as \\, \r, \n and \xHH), so the prefix always
// ends at its first "] "; logtrace-cat splits it off again. With calls that wait for one
// another, each record carries its own calling thread's context.
//
// Limits: 8 pairs, and 400 bytes of escaped " key=value" text in all. A push past them
// keeps nothing and returns 0, but counts as pushed: its pop takes it away, and the pushes
// after it are kept out too until then. Nothing is allocated. Null counts as "".
#define LOGTRACE_CONTEXT_MAX_PAIRS 8
#define LOGTRACE_CONTEXT_MAX_TEXT 400
LOGTRACE_C_API int LOGTRACE_CALL logtrace_context_push(const char* key, const char* value);
// Takes away the pair pushed last by the calling thread; nothing when there is none.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_context_pop(void);

// A copy of a thread's context, to carry it to another thread (a task handed to a pool).
// Its bytes are the library's: a zeroed snapshot restores as an empty context.
typedef struct logtrace_context_snapshot {
    unsigned long long opaque[64];
} logtrace_context_snapshot;
// Copies the calling thread's pairs (not the pushes that were kept out) into `snapshot`.
LOGTRACE_C_API void LOGTRACE_CALL logtrace_context_capture(logtrace_context_snapshot* snapshot);
// Replaces the calling thread's context with the snapshot's pairs. A snapshot that no
// capture wrote restores as an empty context.
LOGTRACE_C_API void LOGTRACE_CALL
logtrace_context_restore(const logtrace_context_snapshot* snapshot);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // LOGTRACE_C_H

// File helpers that both loggers share: path buffers, the log directory, the file size
// and the fixed-width time text.
#ifndef LOGTRACE_COMMON_LOG_FILE_H
#define LOGTRACE_COMMON_LOG_FILE_H

#include "common/compiler.h"
#include "platform/os.h"

namespace logtrace {

constexpr unsigned int kPathBufferSize = 256;

// The extended logger formats a message into at most this many bytes; a longer one is cut.
constexpr unsigned int kMaxMessage = 4095;

// Clears the buffer and copies at most 255 bytes of `path` (null counts as empty).
void CopyPath(char (&buffer)[kPathBufferSize], const char* path);
// The same, but never cuts a multibyte character in half (at most 255 bytes).
void CopyPathWhole(char (&buffer)[kPathBufferSize], const char* path);

// What of the path to a logger's file is not yet known to be on stable storage, kept
// (in the logger) until a sync of it succeeds: the file's entry in its directory, and
// the entry of a directory the logger created in its parent.
enum SyncDue : unsigned { kFileEntryDue = 1, kDirectoryEntryDue = 2 };

// Opens a log file for writing, with read sharing: the existing file, else a new one
// (create-always). `*dir` is the directory of the file: when none is held (the first
// opening since the path was set), the directory part of the name (up to its last
// separator; a name without one lives in the current directory) is created when
// missing, one level deep, and opened, following links; the file is then looked up in
// it. A held directory that was removed meanwhile is made and opened again by its name,
// as `refuseForeign` says for a link there. Durable: each entry that `*syncDue` holds is
// synced first, so that the file is on stable storage once its data is; an opening
// makes the file's entry due, whether the file is new or was left by a run that may
// have stopped before its entry was synced. False, with `*file` null, when neither open
// nor create succeeds (a failed directory creation shows here too) or, durable, a sync
// fails (what failed stays due). A file that is there but fails to open is never
// created anew (which would empty it). `*created` (when given) tells whether the file
// was created here.
bool OpenLogFileNamed(const char* fileName, os::DirHandle* dir, os::FileHandle* file,
                      bool refuseForeign, bool durable, unsigned* syncDue, bool* created = nullptr);
// Closes the file; one that this logger created (`created`) and left empty, because no
// write reached it (a full disk), is removed, so that no reader finds an empty log. False
// when the handle stays open (FileClose).
bool CloseLogFileNamed(const char* fileName, os::DirHandle dir, os::FileHandle file, bool created);
// Creates the file anew in the held directory (create-always: an existing one is emptied)
// with the same rules and the same syncs.
bool CreateLogFileAgain(const char* fileName, os::DirHandle dir, os::FileHandle* file,
                        bool refuseForeign, bool durable, unsigned* syncDue);
// Syncs what `*syncDue` holds for a file in `dir` (a logger that turns durable while its
// file is open); true once nothing is due.
bool SyncDueEntries(const char* fileName, os::DirHandle dir, unsigned* syncDue);

// Size of the open file; 0 when no file is open or its size cannot be read.
long long GetLogFileSize(os::FileHandle file);

// Appends all bytes at the file's end. When the write fails part-way, the part that
// reached the file is cut away again, so that no line is left cut short in front of the
// next one. `*takenBack` is false when a part stays, because that cut failed too; then
// `*kept` (when given) is how many bytes stayed, whose whole lines count as written.
// `durable`: they are on stable storage before it returns true; a sync that fails takes
// them all back as a failed write does, and nothing counts as written (`*kept` is 0):
// what cannot be cut away is overwritten with NUL bytes, which the next opening cuts.
bool AppendWhole(os::FileHandle file, const char* data, size_t size, bool* takenBack,
                 size_t* kept = nullptr, bool durable = false);

// How far back from a file's end an opening looks for damage: further back than the
// writes that a power loss could have caught unsynced, within a millisecond or two.
constexpr long long kDamageSearchLimit = 2ll << 20;

// Cuts the file back to its first NUL byte among its last kDamageSearchLimit bytes. No log
// holds one: it is damage, the unwritten part of a write that a power loss stopped (a
// hole in a write, a torn block, a size grown past the data, a first write that left only
// zeros) or what a failed write left marked. What lies before it stays, every whole
// record and the cut one (which the form's own repair removes or ends). Left as it is:
// a file that begins with NUL bytes and holds others after them (no log of ours, or one
// whose beginning another program cut away), one whose bytes before the first NUL are no
// text (another program's data), and one whose bytes looked at begin with NUL bytes.
// `*size` is the file's size afterwards (0 when it cannot be read), `*cut` (when given)
// whether it was cut. False when a read or the cut fails; nothing to do for a stream.
bool CutDamage(os::FileHandle file, long long* size, bool* cut = nullptr);

// True when the file, of `size` bytes, does not end with a line end: a writer was stopped
// mid-line. False for an empty file, a stream, or one that cannot be read.
bool EndsInsideALine(os::FileHandle file, long long size);

// Makes an existing text file end with a line end, so that what follows starts on a line
// of its own: a last line that a stopped writer left cut short is cut away when it is the
// start of an extended text record (so that no record appears that was never logged),
// and ended with CR LF otherwise. Nothing to do for an empty file or a stream.
bool EndCutRecord(os::FileHandle file);

// True once per second of the calls' own time (`*checkedAt` keeps the last second): when
// the loggers look at what other programs did to their file.
bool NewSecond(const SYSTEMTIME& time, unsigned int* checkedAt);
// True when NewSecond would be false: `time` lies in the second last checked.
bool SameSecond(const SYSTEMTIME& time, unsigned int checkedAt);

// Formats into the cleared buffer with a bound of 255 bytes; a longer result is cut.
void FormatPath(char (&buffer)[kPathBufferSize], const char* format, ...) LOGTRACE_FORMAT(2, 3);

constexpr size_t kClockTextSize = 12;
// Writes "HH:MM:SS:mmm" (kClockTextSize bytes, no terminator), digit by digit.
void WriteClockText(char* out, const SYSTEMTIME& time);

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_LOG_FILE_H

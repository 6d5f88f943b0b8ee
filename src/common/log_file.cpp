// File helpers that both loggers share.
#include "common/log_file.h"

#include "common/encode.h"
#include "common/fixed_texts.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace logtrace {

void CopyPath(char (&buffer)[kPathBufferSize], const char* path) {
    memset(buffer, 0, sizeof buffer);
    if (path != nullptr) {
        strncpy(buffer, path, kPathBufferSize - 1);
    }
}

void CopyPathWhole(char (&buffer)[kPathBufferSize], const char* path) {
    memset(buffer, 0, sizeof buffer);
    if (path != nullptr) {
        os::MbsCopy(buffer, path, kPathBufferSize - 1);
    }
}

void FormatPath(char (&buffer)[kPathBufferSize], const char* format, ...) {
    memset(buffer, 0, sizeof buffer);
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);  // a cut name is still terminated
    va_end(args);
}

namespace {

// The directory of a file's name, as the system names it; `*makeable` is false for the
// current directory, a root and a drive.
void DirectoryOf(const char* fileName, char (&directory)[kPathBufferSize], bool* makeable) {
    memset(directory, 0, sizeof directory);
    os::DirectoryOfPart(fileName, os::DirectoryPartLength(fileName), directory, sizeof directory,
                        makeable);  // a part of a 255-byte name always fits
}

}  // namespace

bool SyncDueEntries(const char* fileName, os::DirHandle dir, unsigned* syncDue) {
    char directory[kPathBufferSize];
    bool makeable = false;
    DirectoryOf(fileName, directory, &makeable);
    if ((*syncDue & kDirectoryEntryDue) != 0) {
        if (!os::SyncParentDirectory(dir, directory)) {
            return false;
        }
        *syncDue &= ~kDirectoryEntryDue;
    }
    if ((*syncDue & kFileEntryDue) != 0) {
        if (!os::SyncDirectory(dir, directory)) {
            return false;
        }
        *syncDue &= ~kFileEntryDue;
    }
    return true;
}

namespace {

// Makes the file's entry due and, durable, syncs what is due; on failure the file goes.
bool SyncOpened(const char* fileName, os::DirHandle dir, os::FileHandle* file, bool durable,
                unsigned* syncDue) {
    *syncDue |= kFileEntryDue;
    if (durable && !SyncDueEntries(fileName, dir, syncDue)) {
        os::FileClose(*file);
        *file = nullptr;
        return false;
    }
    return true;
}

}  // namespace

bool OpenLogFileNamed(const char* fileName, os::DirHandle* dir, os::FileHandle* file,
                      bool refuseForeign, bool durable, unsigned* syncDue, bool* created) {
    *file = nullptr;
    if (created != nullptr) {
        *created = false;
    }
    char directory[kPathBufferSize];
    bool makeable = false;
    DirectoryOf(fileName, directory, &makeable);
    if (os::DirectoryRemoved(*dir, directory)) {
        os::DirectoryClose(*dir);  // nothing can be made in it: it is made anew below
        *dir = nullptr;
    }
    if (*dir == nullptr) {
        if (makeable && !os::PathExists(directory) && os::MakeDirectory(directory)) {
            *syncDue |= kDirectoryEntryDue;
        }
        // A failed creation shows here.
        if (!os::DirectoryOpen(directory, dir, refuseForeign)) {
            return false;
        }
    }
    if (!os::FileOpenExisting(*dir, fileName, file, refuseForeign)) {
        // A file that is there but failed to open (a failing device, no descriptor left)
        // is never emptied by the create.
        if (os::ExistsIn(*dir, fileName) ||
            !os::FileCreateAlways(*dir, fileName, file, refuseForeign)) {
            *file = nullptr;
            return false;
        }
        if (created != nullptr) {
            *created = true;
        }
    }
    return SyncOpened(fileName, *dir, file, durable, syncDue);
}

bool CloseLogFileNamed(const char* fileName, os::DirHandle dir, os::FileHandle file, bool created) {
    long long size = -1;
    const bool empty = created && os::FileIsRegular(file) && os::FileSize(file, &size) && size == 0;
    // Removed while still held where a file held open can be (POSIX), so that no other
    // writer opens it in between; elsewhere once it is closed.
    const bool removed = empty && os::FileRemove(dir, fileName);
    if (!os::FileClose(file)) {
        return false;
    }
    if (empty && !removed) {
        os::FileRemove(dir, fileName);  // a failure leaves the empty file, as before
    }
    return true;
}

bool CreateLogFileAgain(const char* fileName, os::DirHandle dir, os::FileHandle* file,
                        bool refuseForeign, bool durable, unsigned* syncDue) {
    if (!os::FileCreateAlways(dir, fileName, file, refuseForeign)) {
        *file = nullptr;
        return false;
    }
    return SyncOpened(fileName, dir, file, durable, syncDue);
}

long long GetLogFileSize(os::FileHandle file) {
    long long size = 0;
    if (file == nullptr || !os::FileSize(file, &size)) {
        return 0;
    }
    return size;
}

bool AppendWhole(os::FileHandle file, const char* data, size_t size, bool* takenBack, size_t* kept,
                 bool durable) {
    size_t stored = 0;
    *takenBack = true;
    if (kept != nullptr) {
        *kept = 0;
    }
    if (os::FileAppend(file, data, size, &stored) && (!durable || os::FileSync(file))) {
        return true;
    }
    if (stored == 0) {
        return false;
    }
    long long end = 0;
    const bool sized = os::FileSize(file, &end);
    const long long from = end - static_cast<long long>(stored);
    *takenBack = sized && os::FileTruncate(file, from);
    if (durable) {
        // Nothing of a write whose sync failed counts as written, whole lines included:
        // they go, or are marked for the next opening to cut away. Then the cut is synced,
        // or a power loss could bring them back.
        if (!*takenBack && sized) {
            os::FileZeroRange(file, from, static_cast<long long>(stored));
        }
        os::FileSync(file);  // a failure leaves nothing more to do
    } else if (!*takenBack && kept != nullptr) {
        *kept = stored;
    }
    return false;
}

namespace {

// The first offset from `from` to `to` whose byte is NUL (`nul`) or not; `to` when there
// is none (or the file ends before it). False when a read fails.
bool FindByte(os::FileHandle file, long long from, long long to, bool nul, long long* found) {
    char buffer[2048];  // small: an opening's frames stay within the stack a call needs
    for (long long at = from; at < to;) {
        const size_t wanted = to - at < static_cast<long long>(sizeof buffer)
                                  ? static_cast<size_t>(to - at)
                                  : sizeof buffer;
        size_t done = 0;
        if (!os::FileReadAt(file, buffer, wanted, at, &done)) {
            return false;
        }
        for (size_t i = 0; i < done; ++i) {
            if ((buffer[i] == '\0') == nul) {
                *found = at + static_cast<long long>(i);
                return true;
            }
        }
        if (done == 0) {
            break;  // shorter than it was: another program cut it
        }
        at += static_cast<long long>(done);
    }
    *found = to;
    return true;
}

// Whether the bytes just before `end` are text, as every form writes: no control byte but
// TAB, CR, LF and ESC (which colours a terminal's text). Data of another kind holds NUL
// bytes of its own. False when they cannot be read.
bool TextBefore(os::FileHandle file, long long end, bool* text) {
    char bytes[256];
    const long long from =
        end > static_cast<long long>(sizeof bytes) ? end - static_cast<long long>(sizeof bytes) : 0;
    size_t done = 0;
    if (!os::FileReadAt(file, bytes, static_cast<size_t>(end - from), from, &done)) {
        return false;
    }
    *text = true;
    for (size_t i = 0; i < done && *text; ++i) {
        const unsigned char ch = static_cast<unsigned char>(bytes[i]);
        *text = ch >= 0x20 || ch == '\t' || ch == '\r' || ch == '\n' || ch == 0x1b;
    }
    return true;
}

}  // namespace

bool CutDamage(os::FileHandle file, long long* size, bool* cut) {
    *size = 0;
    if (cut != nullptr) {
        *cut = false;
    }
    if (!os::FileIsRegular(file) || !os::FileSize(file, size)) {
        *size = 0;
        return true;  // a size that cannot be read counts as 0, as everywhere
    }
    const long long from = *size > kDamageSearchLimit ? *size - kDamageSearchLimit : 0;
    long long damage = 0;
    long long other = 0;
    if (!FindByte(file, from, *size, true, &damage)) {
        return false;
    }
    if (damage == *size) {
        return true;
    }
    if (damage == 0) {
        if (!FindByte(file, 0, *size, false, &other)) {
            return false;
        }
        if (other < *size) {
            return true;  // NUL bytes first, then others: not ours, or not from its start
        }
    } else {
        bool text = false;
        if (damage > from && !TextBefore(file, damage, &text)) {
            return false;
        }
        if (!text) {
            return true;  // no log's text before the NUL bytes: another program's data
        }
    }
    if (!os::FileTruncate(file, damage)) {
        return false;
    }
    *size = damage;
    if (cut != nullptr) {
        *cut = true;
    }
    return true;
}

namespace {

// The longest line of an extended text record: time prefix, encoded message, CR LF.
constexpr size_t kLongestRecordLine =
    kClockTextSize + kLongestSeparator + EncodedLength(kMaxMessage) + 2;

// True when the line is the first line of a record: "HH:MM:SS:mmm" and one of a record's
// separators. A line that a stopped writer cut short (`cut`) needs only to begin like one.
bool IsRecordStart(const char* bytes, size_t size, bool cut) {
    static const char kShape[] = "00:00:00:000";
    if (!cut && size < kClockTextSize) {
        return false;
    }
    for (size_t i = 0; i < size && i < kClockTextSize; ++i) {
        if (kShape[i] == ':' ? bytes[i] != ':' : bytes[i] < '0' || bytes[i] > '9') {
            return false;
        }
    }
    if (size <= kClockTextSize) {
        return size > 0;
    }
    const Text separators[] = {MakeText(kRecordSeparator), MakeText(kRecordEscapedSeparator),
                               TextsOf(os::Charset::kGb).encodedSeparator,
                               TextsOf(os::Charset::kUtf8).encodedSeparator};
    const size_t rest = size - kClockTextSize;
    for (const Text& separator : separators) {
        if (!cut && rest < separator.size) {
            continue;
        }
        const size_t compared = rest < separator.size ? rest : separator.size;
        if (memcmp(bytes + kClockTextSize, separator.data, compared) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool EndsInsideALine(os::FileHandle file, long long size) {
    char last = '\n';
    size_t done = 0;
    return os::FileIsRegular(file) && size > 0 && os::FileReadAt(file, &last, 1, size - 1, &done) &&
           done == 1 && last != '\n';
}

bool EndCutRecord(os::FileHandle file) {
    long long size = 0;
    char tail[kLongestRecordLine + 1];
    size_t done = 0;
    if (!os::FileIsRegular(file) || !os::FileSize(file, &size) || size == 0) {
        return true;
    }
    const long long from =
        size > static_cast<long long>(sizeof tail) ? size - static_cast<long long>(sizeof tail) : 0;
    if (!os::FileReadAt(file, tail, static_cast<size_t>(size - from), from, &done)) {
        return false;
    }
    if (done == 0 || tail[done - 1] == '\n') {
        return true;
    }
    // A message can hold line ends, so the cut record may begin some lines back: the walk
    // goes back line by line to the first line of a record. It stops at an empty line,
    // which no record begins with and every title block holds, so that a cut title block
    // never takes the record in front of it along. A record fits in the bytes read.
    size_t end = done;
    size_t start = done;
    for (;;) {
        while (start > 0 && tail[start - 1] != '\n') {
            --start;
        }
        const bool wholeLine = start > 0 || from == 0;
        size_t length = end - start;
        if (length > 0 && tail[start + length - 1] == '\r') {
            --length;
        }
        if (!wholeLine || length == 0) {
            break;
        }
        if (IsRecordStart(tail + start, length, end == done)) {
            return os::FileTruncate(file, from + static_cast<long long>(start));
        }
        if (start == 0) {
            break;
        }
        end = --start;
    }
    size_t stored = 0;
    return os::FileAppend(file, "\r\n", 2, &stored);
}

namespace {

// Tells one second of the local time from the one before; wraps harmlessly.
unsigned int SecondKey(const SYSTEMTIME& time) {
    return ((time.wDay * 24u + time.wHour) * 60u + time.wMinute) * 60u + time.wSecond + 1u;
}

}  // namespace

bool SameSecond(const SYSTEMTIME& time, unsigned int checkedAt) {
    return SecondKey(time) == checkedAt;
}

bool NewSecond(const SYSTEMTIME& time, unsigned int* checkedAt) {
    const unsigned int second = SecondKey(time);
    if (second == *checkedAt) {
        return false;
    }
    *checkedAt = second;
    return true;
}

namespace {

inline void TwoDigits(char* out, unsigned int value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void WriteClockText(char* out, const SYSTEMTIME& time) {
    TwoDigits(out, time.wHour);
    out[2] = ':';
    TwoDigits(out + 3, time.wMinute);
    out[5] = ':';
    TwoDigits(out + 6, time.wSecond);
    out[8] = ':';
    out[9] = static_cast<char>('0' + time.wMilliseconds / 100 % 10);
    TwoDigits(out + 10, time.wMilliseconds);
}

}  // namespace logtrace

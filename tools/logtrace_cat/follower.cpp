// The follower: one cursor per source, moved on by what inotify reports.
#include "follower.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "file_source.h"
#include "record_output.h"

namespace logtrace_cat {

namespace {

// Up to 4 KiB of the file before `end` (clipped at 0). The first bytes (which hold the
// first record's time, even behind a document's head and title) and the bytes just before
// the position the follower reached tell the file from another one that took its name or
// its inode, or from the same file emptied and written again. A follower keeps them as it
// read them and compares; the state file holds their FNV-1a hashes (marks).
constexpr size_t kMarkSize = 4096;

// The bytes before `end` into `bytes` (kMarkSize of room); their number, or -1 when they
// cannot all be read.
long long BytesBefore(int fd, long long end, char* bytes) {
    const long long from =
        end > static_cast<long long>(kMarkSize) ? end - static_cast<long long>(kMarkSize) : 0;
    const ssize_t n = pread(fd, bytes, static_cast<size_t>(end - from), from);
    return n == end - from ? n : -1;
}

unsigned long long Fnv(const char* bytes, size_t size) {
    unsigned long long hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    }
    return hash;
}

unsigned long long MarkAt(int fd, long long end) {
    char bytes[kMarkSize];
    const long long n = BytesBefore(fd, end, bytes);
    return n < 0 ? 0 : Fnv(bytes, static_cast<size_t>(n));
}

// True when the file holds `expected` right before `end`.
bool HoldsBefore(int fd, long long end, const std::string& expected) {
    char bytes[kMarkSize];
    const long long n = BytesBefore(fd, end, bytes);
    return n >= 0 && static_cast<size_t>(n) == expected.size() &&
           memcmp(bytes, expected.data(), expected.size()) == 0;
}

// A source's position: the file it reads and how far.
struct Cursor {
    std::string argument;  // as given: a file or a pattern
    bool pattern = false;  // IsPattern(argument), as it was at the start
    std::string path;      // the file read now; empty: none yet
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    // The file's first bytes (up to the position) and the bytes before the position, as
    // they were read. A cursor resumed from the state file knows only their marks until
    // its first look (`marksOnly`).
    std::string headBytes;
    std::string beforeBytes;
    bool marksOnly = false;
    unsigned long long head = 0;    // MarkAt of the file's first bytes (up to the position)
    unsigned long long before = 0;  // MarkAt(fd, offset): the bytes before the position
    long long offset = 0;
    ReadState state;
    // The end of a read that left a record unprinted because its message might go on: a
    // later look that finds the file still ending there prints it.
    long long heldEnd = -1;
    bool complained = false;  // content that is no log is reported once per file
    std::string origin;       // the file's first record's date and time (Entry::origin)
};

// The date and time of a file's first record (how Origin writes them), from its first
// 64 KiB; empty while it holds none.
std::string FirstRecordOrigin(int fd) {
    std::string bytes(64 * 1024, '\0');
    const ssize_t n = pread(fd, &bytes[0], bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    ReadState state;
    std::vector<Entry> entries;
    size_t next = 0;
    std::string error;
    ParseLogFrom(bytes, true, false, &state, &entries, &next, &error);
    for (const Entry& entry : entries) {
        if (!entry.day && !entry.time.empty()) {
            return Origin(entry);
        }
    }
    return "";
}

// True while the file holds, up to the position, the bytes that were read there.
bool StillAsRead(const Cursor& cursor, long long size) {
    const long long headEnd = std::min<long long>(cursor.offset, kMarkSize);
    if (cursor.offset == 0) {
        return true;
    }
    if (size < cursor.offset) {
        return false;
    }
    if (cursor.marksOnly) {
        return MarkAt(cursor.fd, headEnd) == cursor.head &&
               MarkAt(cursor.fd, cursor.offset) == cursor.before;
    }
    return HoldsBefore(cursor.fd, headEnd, cursor.headBytes) &&
           HoldsBefore(cursor.fd, cursor.offset, cursor.beforeBytes);
}

// The marks of the bytes a cursor holds, for the state file.
unsigned long long HeadMark(const Cursor& cursor) {
    return cursor.marksOnly ? cursor.head : Fnv(cursor.headBytes.data(), cursor.headBytes.size());
}

unsigned long long BeforeMark(const Cursor& cursor) {
    return cursor.marksOnly ? cursor.before
                            : Fnv(cursor.beforeBytes.data(), cursor.beforeBytes.size());
}

// The file that `cursor` should read next: its own, or for a pattern the next period's.
// Period names sort as their periods do (YYYYMMDD, YYYYMMDDHH, ...): a cursor goes through
// them one by one, however many a stopped or stalled follower has to catch up with, and
// starts with the newest when it has none yet.
std::string Target(const Cursor& cursor) {
    if (!cursor.pattern) {
        return cursor.argument;
    }
    glob_t found;
    std::string newest;
    std::string next;
    if (glob(cursor.argument.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const std::string name = found.gl_pathv[i];
            if (IsCompressedName(name)) {
                continue;  // a compressed period is never written again: nothing to follow
            }
            newest = std::max(newest, name);
            if (name > cursor.path && (next.empty() || name < next)) {
                next = name;
            }
        }
    }
    globfree(&found);
    return cursor.path.empty() ? newest : next.empty() ? cursor.path : next;
}

// A resumed cursor whose marks still hold keeps the bytes they are of from now on.
bool TakeBytes(Cursor* cursor) {
    char bytes[kMarkSize];
    long long n = BytesBefore(cursor->fd, std::min<long long>(cursor->offset, kMarkSize), bytes);
    if (n < 0) {
        return false;
    }
    cursor->headBytes.assign(bytes, static_cast<size_t>(n));
    n = BytesBefore(cursor->fd, cursor->offset, bytes);
    if (n < 0) {
        return false;
    }
    cursor->beforeBytes.assign(bytes, static_cast<size_t>(n));
    cursor->marksOnly = false;
    return true;
}

// The cursor reads its file from the beginning, as a file it has not seen.
void ReadFromBeginning(Cursor* cursor) {
    cursor->offset = 0;
    cursor->headBytes.clear();
    cursor->beforeBytes.clear();
    cursor->marksOnly = false;
    cursor->state = ReadState();
    cursor->heldEnd = -1;
    cursor->complained = false;
    cursor->origin.clear();
}

// The cursor reads `fd` (of the file at `path`) from its beginning; false, with `fd`
// closed, when it is no descriptor.
bool TakeFile(Cursor* cursor, int fd, const std::string& path) {
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    if (cursor->fd >= 0) {
        close(cursor->fd);
    }
    cursor->path = path;
    cursor->fd = fd;
    cursor->dev = info.st_dev;
    cursor->ino = info.st_ino;
    ReadFromBeginning(cursor);
    return true;
}

bool Open(Cursor* cursor, const std::string& path) {
    return TakeFile(cursor, open(path.c_str(), O_RDONLY | O_CLOEXEC), path);
}

// What a pass reads at a time: a follower started on a large file holds a window of it,
// not all of it. A window that holds no whole record grows, up to the largest.
constexpr size_t kWindow = size_t{8} << 20;
constexpr size_t kLargestWindow = kUnitLimit;

// Reads what was added since the last read and prints its records. Content that is no
// log is passed over and reported once per file, never in a loop (the report may go into
// the directory watched, and wake the follower again).
void Pump(Cursor* cursor, const std::function<void(const Entry&, const std::string&)>& print,
          bool printing) {
    struct stat info;
    if (fstat(cursor->fd, &info) != 0) {
        return;
    }
    // Emptied (and perhaps written again) since the last read: read from its beginning.
    if (!StillAsRead(*cursor, info.st_size)) {
        ReadFromBeginning(cursor);
    } else if (cursor->marksOnly && !TakeBytes(cursor)) {
        return;
    }
    char chunk[1 << 16];
    std::string bytes;
    for (size_t window = kWindow;;) {
        bytes.clear();
        bool end = false;
        while (!end && bytes.size() < window) {
            const size_t room = std::min(sizeof chunk, window - bytes.size());
            const ssize_t n = pread(cursor->fd, chunk, room,
                                    cursor->offset + static_cast<long long>(bytes.size()));
            end = n < static_cast<ssize_t>(room);  // a short read ends at the file's end
            bytes.append(chunk, n <= 0 ? 0 : static_cast<size_t>(n));
        }
        if (bytes.empty()) {
            return;
        }
        // At rest: the bytes reach the end of the file, and it still ends there after the
        // read, where a record ends (CR LF), or where it ended at the last look.
        const long long readEnd = cursor->offset + static_cast<long long>(bytes.size());
        const bool crLf = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
        // (Only a text record waits for it.)
        const bool xml = cursor->state.known && cursor->state.format == Format::kXml;
        const bool atRest = !xml && end && fstat(cursor->fd, &info) == 0 &&
                            info.st_size == readEnd && (crLf || readEnd == cursor->heldEnd);
        std::vector<Entry> entries;
        size_t next = 0;
        std::string error;
        // A read as large as they come that holds no whole line or record reads the one
        // it begins with, cut.
        const bool full = !end && bytes.size() == kLargestWindow;
        if (!ParseLogFrom(bytes, atRest, full, &cursor->state, &entries, &next, &error) ||
            !error.empty()) {
            if (!cursor->complained) {
                fprintf(stderr,
                        "logtrace-cat: %s: %s (in what follows byte %lld); such content is "
                        "passed over\n",
                        cursor->path.c_str(), error.c_str(), cursor->offset);
            }
            cursor->complained = true;
        }
        if (cursor->origin.empty() && !entries.empty()) {
            cursor->origin = FirstRecordOrigin(cursor->fd);
        }
        for (Entry& entry : entries) {
            entry.offset += entry.day ? 0 : cursor->offset;
            entry.origin = cursor->origin;
            if (printing) {
                print(entry, cursor->path);
            }
        }
        const long long reached = cursor->offset + static_cast<long long>(next);
        if (cursor->headBytes.size() < kMarkSize) {  // later the first bytes stay
            cursor->headBytes.append(bytes, 0,
                                     std::min(next, kMarkSize - cursor->headBytes.size()));
        }
        if (next >= kMarkSize) {
            cursor->beforeBytes.assign(bytes, next - kMarkSize, kMarkSize);
        } else {
            cursor->beforeBytes.append(bytes, 0, next);
            if (cursor->beforeBytes.size() > kMarkSize) {
                cursor->beforeBytes.erase(0, cursor->beforeBytes.size() - kMarkSize);
            }
        }
        cursor->offset = reached;
        cursor->heldEnd = end && reached < readEnd ? readEnd : -1;
        if (end || (next == 0 && window == kLargestWindow)) {
            return;  // the end, or what lies there is no whole record yet
        }
        window = next == 0 ? window * 2 : kWindow;
    }
}

// ---- The state file: one line per source, its fields separated by tabs ---------------

std::string Escape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '%' || ch == '\t' || ch == '\n') {
            char code[4];
            snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(ch));
            out += code;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct Saved {
    std::string path;
    unsigned long long dev = 0, ino = 0, head = 0, before = 0;
    long long offset = 0;
    std::string date;
    int format = 0;
    bool utf8 = false;
};

std::map<std::string, Saved> LoadState(const std::string& file) {
    std::map<std::string, Saved> saved;
    FILE* in = fopen(file.c_str(), "r");
    if (in == nullptr) {
        return saved;
    }
    char line[8192];
    while (fgets(line, sizeof line, in) != nullptr) {
        std::vector<std::string> fields;
        std::string text(line);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        for (size_t start = 0;;) {
            const size_t tab = text.find('\t', start);
            fields.push_back(Unescape(text.substr(start, tab - start)));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        if (fields.size() != 10 || fields[0] != "v1") {
            continue;
        }
        Saved s;
        s.path = fields[2];
        s.dev = strtoull(fields[3].c_str(), nullptr, 10);
        s.ino = strtoull(fields[4].c_str(), nullptr, 10);
        s.head = strtoull(fields[5].c_str(), nullptr, 16);
        s.before = strtoull(fields[6].c_str(), nullptr, 16);
        s.offset = strtoll(fields[7].c_str(), nullptr, 10);
        s.format = atoi(fields[8].c_str());
        s.utf8 = s.format >= 10;
        s.format %= 10;
        s.date = fields[9];
        saved[fields[1]] = s;
    }
    fclose(in);
    return saved;
}

// Written whole to a temporary file and renamed over the old one: a follower stopped at
// any moment leaves the old state or the new one. Not synced to the disk: the logs it
// describes are not either, and an fsync per batch can stall for minutes behind other
// writers' dirty pages. After a machine crash the state may be older than the output (its
// records are printed again), or name bytes the log lost (its marks no longer match, and
// the file is read from its beginning); none is skipped.
bool SaveState(const std::string& file, const std::vector<Cursor>& cursors) {
    const std::string temporary = file + ".tmp";
    FILE* out = fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    for (const Cursor& c : cursors) {
        if (c.path.empty()) {
            continue;
        }
        const int format = static_cast<int>(c.state.format) + (c.state.utf8 ? 10 : 0);
        fprintf(out, "v1\t%s\t%s\t%llu\t%llu\t%llx\t%llx\t%lld\t%d\t%s\n",
                Escape(c.argument).c_str(), Escape(c.path).c_str(),
                static_cast<unsigned long long>(c.dev), static_cast<unsigned long long>(c.ino),
                HeadMark(c), BeforeMark(c), c.offset, c.state.known ? format : -1,
                Escape(c.state.date).c_str());
    }
    const bool written = fflush(out) == 0;
    return fclose(out) == 0 && written && rename(temporary.c_str(), file.c_str()) == 0;
}

// Takes a saved position into a cursor whose file is open: true when the file holds, up
// to the position, what was read there; false, the cursor at the file's beginning, when
// it does not.
bool TakePosition(Cursor* cursor, const Saved& saved, long long size) {
    cursor->offset = saved.offset;
    cursor->before = saved.before;
    cursor->head = saved.head;
    cursor->marksOnly = true;
    if (!StillAsRead(*cursor, size)) {
        cursor->offset = 0;
        return false;
    }
    if (saved.format >= 0) {
        cursor->state.known = true;
        cursor->state.format = static_cast<Format>(saved.format);
        cursor->state.utf8 = saved.utf8;
    }
    cursor->state.date = saved.date;
    return true;
}

// Where a saved position still holds: the same file, as it was read up to the position.
// False, with the file open at its beginning, for another file at the name or this one
// emptied; false with none open when the name leads to no file.
bool Resume(Cursor* cursor, const Saved& saved) {
    struct stat info;
    if (!Open(cursor, saved.path) || fstat(cursor->fd, &info) != 0 || info.st_dev != saved.dev ||
        info.st_ino != saved.ino) {
        return false;
    }
    return TakePosition(cursor, saved, info.st_size);
}

// The content of the archive `name`, inflated into an unnamed temporary file: its
// descriptor, or -1 with `*error` set.
int InflatedCopy(const std::string& name, std::string* error) {
    std::unique_ptr<Source> source = OpenFileSource(name, error);
    if (source == nullptr) {
        return -1;
    }
    FILE* copy = tmpfile();
    if (copy == nullptr) {
        *error = strerror(errno);
        return -1;
    }
    char buffer[1 << 16];
    long n = 0;
    bool copied = true;
    while (copied && (n = source->Read(buffer, sizeof buffer, error)) > 0) {
        copied = fwrite(buffer, 1, static_cast<size_t>(n), copy) == static_cast<size_t>(n);
    }
    copied = copied && n == 0 && fflush(copy) == 0;
    const int fd = copied ? dup(fileno(copy)) : -1;
    if (fd < 0 && error->empty()) {
        *error = strerror(errno);
    }
    fclose(copy);  // the copy has no name: it goes with its last descriptor
    return fd;
}

// A file compressed since its position was saved (NAME gone, NAME.gz there): its content,
// inflated, is read from the saved position on, as NAME would have been, once its marks
// show that it holds what was read. False when there is no such file or its content is
// not what was read (the cursor then has no file open). An archive there that cannot be
// read back is reported: the records it holds past the position are not printed.
bool ResumeCompressed(Cursor* cursor, const Saved& saved) {
    const std::string archive = saved.path + ".gz";
    std::string error;
    const int fd = InflatedCopy(archive, &error);
    struct stat info;
    if (fd < 0 && stat(archive.c_str(), &info) == 0) {
        fprintf(stderr, "logtrace-cat: %s: %s; its records after byte %lld are passed over\n",
                archive.c_str(), error.c_str(), saved.offset);
    }
    // Under the source's name: a pattern goes on with the period after it.
    if (!TakeFile(cursor, fd, saved.path)) {
        return false;
    }
    if (fstat(cursor->fd, &info) != 0 || !TakePosition(cursor, saved, info.st_size)) {
        close(cursor->fd);
        cursor->fd = -1;
        ReadFromBeginning(cursor);
        return false;
    }
    return true;
}

// How long the follower gathers changes after the first one it is told of (ms).
constexpr int kGatherMs = 2;

// What the signals ask for. SIGTERM and SIGINT: the follower ends after the batch it is
// printing, once that batch is flushed and its position saved, so that a restart prints
// none of it again. SIGHUP: the output file is opened again at its name (after logrotate
// moved it). The signals are blocked and read from a descriptor that the loop waits on: a
// write to a slow reader is never cut by one, no handler runs inside the follower's
// code, and one that comes just before the wait ends the wait at once.
struct Requests {
    bool stop = false;
    bool reopen = false;
};

int OpenSignalDescriptor() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        return -1;
    }
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// The signals that came since the last look, added to `requests`.
void TakeRequests(int signals, Requests* requests) {
    signalfd_siginfo info;
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGHUP) {
            requests->reopen = true;
        } else {
            requests->stop = true;
        }
    }
}

// Standard output appends to `path` from now on. False, with a message, when it cannot.
bool OpenOutput(const std::string& path) {
    if (freopen(path.c_str(), "a", stdout) == nullptr) {
        fprintf(stderr, "logtrace-cat: %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    return true;
}

// True when the name no longer leads to the file that standard output appends to.
bool OutputMoved(const std::string& path) {
    struct stat named;
    struct stat held;
    return fstat(fileno(stdout), &held) != 0 || stat(path.c_str(), &named) != 0 ||
           named.st_dev != held.st_dev || named.st_ino != held.st_ino;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool IsPattern(const std::string& argument) {
    struct stat info;
    return argument.find_first_of("*?[") != std::string::npos && stat(argument.c_str(), &info) != 0;
}

int Follow(const FollowOptions& options,
           const std::function<void(const Entry&, const std::string&)>& print) {
    const int signals = OpenSignalDescriptor();
    if (signals < 0) {
        fprintf(stderr, "logtrace-cat: signals: %s\n", strerror(errno));
        return 1;
    }
    Requests requests;
    if (!options.output.empty() && !OpenOutput(options.output)) {
        return 1;
    }
    time_t outputCheckedAt = time(nullptr);
    std::vector<Cursor> cursors(options.sources.size());
    const std::map<std::string, Saved> saved =
        options.stateFile.empty() ? std::map<std::string, Saved>() : LoadState(options.stateFile);
    int status = 0;
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::set<std::string> watched;
    for (size_t i = 0; i < cursors.size(); ++i) {
        Cursor& cursor = cursors[i];
        cursor.argument = options.sources[i];
        cursor.pattern = IsPattern(cursor.argument);
        const std::string directory = DirectoryOf(cursor.argument);
        if (watch >= 0 && watched.insert(directory).second) {
            inotify_add_watch(watch, directory.c_str(),
                              IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE |
                                  IN_MOVED_FROM | IN_ATTRIB);
        }
        const auto found = saved.find(cursor.argument);
        if (found != saved.end()) {
            if (Resume(&cursor, found->second) || cursor.fd >= 0 ||
                ResumeCompressed(&cursor, found->second)) {
                continue;  // at its position, or at the beginning of what took its place
            }
            if (cursor.pattern) {
                // The file is gone (removed, compressed): the next period's name after it.
                cursor.path = found->second.path;
            }
        }
        const std::string target = Target(cursor);
        if (target.empty() || !Open(&cursor, target)) {
            if (!cursor.pattern) {
                fprintf(stderr, "logtrace-cat: %s: %s\n", cursor.argument.c_str(), strerror(errno));
                status = 1;
            }
            continue;
        }
        if (options.fromEnd) {
            // Read without printing: an XML document's next record goes where its tail
            // begins, which only reading finds.
            Pump(&cursor, print, false);
        }
    }
    if (status != 0) {
        return status;
    }
    // Files that a source has moved on from: a logger may still add to its old file until
    // it notices the new name (it looks once a second), so they are read a while longer.
    struct Retired {
        Cursor cursor;
        time_t until;
    };
    std::vector<Retired> retired;
    // Names are looked up (a newer period's file, a file replaced at its name) when the
    // directory reported a name change, and once a second.
    bool namesChanged = true;
    bool signalled = true;  // a signal may have come before the first wait
    for (;;) {
        bool moved = false;
        for (auto it = retired.begin(); it != retired.end();) {
            Pump(&it->cursor, print, true);
            if (time(nullptr) > it->until) {
                close(it->cursor.fd);
                it = retired.erase(it);
            } else {
                ++it;
            }
        }
        for (Cursor& cursor : cursors) {
            for (;;) {
                if (cursor.fd >= 0) {
                    const long long before = cursor.offset;
                    Pump(&cursor, print, true);
                    moved = moved || cursor.offset != before;
                }
                // The name now leads to another file (rotated, replaced) or the pattern to
                // a newer one: the old file has been read to its end; the new one is read
                // from its beginning.
                if (!namesChanged) {
                    break;
                }
                const std::string target = Target(cursor);
                struct stat info;
                const bool replaced = !target.empty() && target == cursor.path &&
                                      stat(target.c_str(), &info) == 0 &&
                                      (info.st_ino != cursor.ino || info.st_dev != cursor.dev);
                if (target.empty() || (target == cursor.path && !replaced)) {
                    break;
                }
                // Read the old file once more now that the new one is there: a logger has
                // finished with a period's file when it creates the next one.
                Pump(&cursor, print, true);
                Cursor old = cursor;
                old.fd = dup(cursor.fd);
                if (!Open(&cursor, target)) {
                    close(old.fd);
                    break;
                }
                if (old.fd >= 0) {
                    retired.push_back(Retired{old, time(nullptr) + 3});
                }
                moved = true;
            }
        }
        // Output that did not get out ends the follower before the state moves past it: a
        // follower started again prints those records.
        if (!FlushOutput()) {
            return 1;
        }
        if (signalled) {
            TakeRequests(signals, &requests);
        }
        // What was printed is in the old file; later records go to the one at the name.
        if (!options.output.empty() && (requests.reopen || time(nullptr) != outputCheckedAt)) {
            outputCheckedAt = time(nullptr);
            const bool asked = requests.reopen;
            requests.reopen = false;
            if ((asked || OutputMoved(options.output)) && !OpenOutput(options.output)) {
                return 1;
            }
        }
        if (moved && !options.stateFile.empty() && !SaveState(options.stateFile, cursors)) {
            fprintf(stderr, "logtrace-cat: %s: %s\n", options.stateFile.c_str(), strerror(errno));
        }
        if (requests.stop) {
            return 0;
        }
        // Asleep until the directory reports a change or a signal comes; once a second in
        // any case, for file systems that report none. Without a watch every look is a
        // look at the names.
        struct pollfd waits[2] = {{signals, POLLIN, 0}, {watch, POLLIN, 0}};
        const int woken = poll(waits, watch >= 0 ? 2 : 1, watch >= 0 ? 1000 : 250);
        signalled = woken > 0 && (waits[0].revents & POLLIN) != 0;
        if (watch < 0) {
            continue;
        }
        // A logger writes a burst record by record: the follower gathers what comes within
        // a moment of the first change and reads it at once, instead of waking for each
        // write (each wake costs some 30 us of CPU, many records' parsing). A signal still
        // ends the moment.
        if (!signalled && woken > 0) {
            struct pollfd gather = {signals, POLLIN, 0};
            signalled = poll(&gather, 1, kGatherMs) > 0;
        }
        namesChanged = woken <= 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t n = static_cast<ssize_t>(sizeof events);
             n == static_cast<ssize_t>(sizeof events) &&
             (n = read(watch, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
                namesChanged = namesChanged || (event->mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE |
                                                               IN_MOVED_FROM | IN_Q_OVERFLOW)) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
}

}  // namespace logtrace_cat

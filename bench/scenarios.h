// The benchmark scenarios of logtrace and their floors, written once for Google Benchmark
// (natively) and for the small harness of the Windows build. `State` is iterated with a
// range-for; each scenario sets up a fresh file in the directory BenchDirectory() names.
#ifndef LOGTRACE_BENCH_SCENARIOS_H
#define LOGTRACE_BENCH_SCENARIOS_H

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "logtrace.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>

namespace logtrace_bench {

// A directory for the benchmark's files, fresh for each run and of this process alone:
// benchmark programs run side by side (the smoke tests) and each removes its own at the end.
inline const std::string& BenchDirectory() {
    static const std::string dir = [] {
#if defined(_WIN32)
        const unsigned long process = GetCurrentProcessId();
#else
        const unsigned long process = static_cast<unsigned long>(getpid());
#endif
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("logtrace-bench-" + std::to_string(process));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return dir;
}

// A path in the benchmark directory that no earlier scenario used.
inline std::string FreshPath(const char* stem) {
    static std::atomic<int> counter{0};
    return BenchDirectory() + "/" + stem + "-" + std::to_string(counter++);
}

// The ~40-byte message of every scenario, formatted from two integers.
#define LOGTRACE_BENCH_FORMAT "request %d served in %d ms, status ok"

// Logs the scenario's message once per iteration.
template <class State, class Logger>
void LogEveryIteration(State& state, Logger& log) {
    int i = 0;
    for (auto _ : state) {
        ++i;
        log.Log(LOGTRACE_BENCH_FORMAT, i, i % 97);
    }
}

template <class State>
void PlainDaily(State& state) {
    CSysLog log;
    log.SetLogMark(SLM_DAY, 0, (FreshPath("plain") + "_").c_str());
    LogEveryIteration(state, log);
}

template <class State>
void PlainEncoded(State& state) {
    CSysLog log;
    log.SetLogMark(SLM_DAY | SLM_ENCODE, 0, (FreshPath("encoded") + "_").c_str());
    LogEveryIteration(state, log);
}

template <class State>
void ExtText(State& state) {
    CSysLogEx log;
    log.SetLogMark(SLX_DAY | SLX_FILE, 0, (FreshPath("text") + "_").c_str());
    LogEveryIteration(state, log);
}

template <class State>
void ExtXml(State& state) {
    CSysLogEx log;
    log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, (FreshPath("xml") + "_").c_str());
    LogEveryIteration(state, log);
}

template <class State>
void ExtXmlColourUserData(State& state) {
    CSysLogEx log;
    log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, (FreshPath("xmlctud") + "_").c_str());
    log.SetLevel(0);
    int i = 0;
    for (auto _ : state) {
        ++i;
        log.Log(SLX_FILE, 20UL, static_cast<unsigned char>(3), 1001L, LOGTRACE_BENCH_FORMAT, i,
                i % 97);
    }
}

template <class State>
void ExtFilteredOut(State& state) {
    CSysLogEx log;
    log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, (FreshPath("filtered") + "_").c_str());
    log.SetLevel(100);
    int i = 0;
    for (auto _ : state) {
        ++i;
        log.Log(SLX_FILE, 5UL, LOGTRACE_BENCH_FORMAT, i, i % 97);
    }
}

template <class State>
void ExtSwitchedOff(State& state) {
    CSysLogEx log;
    log.SetLogMark(SLX_DAY | SLX_XML | SLX_FILE, 0, (FreshPath("off") + "_").c_str());
    log.Enable(0);
    LogEveryIteration(state, log);
}

// Standard output goes to the null device for the whole benchmark run (main does it).
template <class State>
void ExtConsoleOnly(State& state) {
    CSysLogEx log;
    log.SetLogMark(SLX_CONSOLE, 0, "");
    LogEveryIteration(state, log);
}

// ---- Floors: the system calls each form needs, with the same text formatting ----------

struct RawFile {
    explicit RawFile(const std::string& path) {
#if defined(_WIN32)
        fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
#else
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
    }
    ~RawFile() {
#if defined(_WIN32)
        _close(fd);
#else
        close(fd);
#endif
    }
    void Write(const char* data, size_t size) const {
#if defined(_WIN32)
        (void)!_write(fd, data, static_cast<unsigned>(size));
#else
        (void)!write(fd, data, size);
#endif
    }
    // One positioned write (pwrite; on Windows WriteFile at an offset).
    void WriteAt(const char* data, size_t size, long long offset) const {
#if defined(_WIN32)
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), data, static_cast<DWORD>(size),
                  &written, &at);
#else
        (void)!pwrite(fd, data, size, static_cast<off_t>(offset));
#endif
    }
    int fd;
};

// "HH:MM:SS:mmm" of the local time, digit by digit, as the loggers write it.
inline void ClockText(char* out) {
    const auto now = std::chrono::system_clock::now();
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    struct tm local;
#if defined(_WIN32)
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    const int values[4] = {local.tm_hour, local.tm_min, local.tm_sec, ms};
    char* p = out;
    for (int k = 0; k < 4; ++k) {
        if (k == 3) {
            *p++ = static_cast<char>('0' + values[k] / 100);
        }
        *p++ = static_cast<char>('0' + values[k] / 10 % 10);
        *p++ = static_cast<char>('0' + values[k] % 10);
        if (k < 3) {
            *p++ = ':';
        }
    }
}

// The bytes of a plain line for message number `i`, into `line` (128 bytes); its size.
inline size_t FormatPlainLine(char* line, int i) {
    ClockText(line);
    memcpy(line + 12, " |  ", 4);
    const int n = snprintf(line + 16, 128 - 18, LOGTRACE_BENCH_FORMAT, i, i % 97);
    memcpy(line + 16 + n, "\r\n", 2);
    return static_cast<size_t>(16 + n + 2);
}

// One write per line: what the plain logger cannot go below.
template <class State>
void FloorOneWrite(State& state) {
    RawFile file(FreshPath("floor-line"));
    char line[128];
    int i = 0;
    for (auto _ : state) {
        ++i;
        file.Write(line, FormatPlainLine(line, i));
    }
}

// The text record: time prefix, message and line end in one write.
template <class State>
void FloorTextRecord(State& state) {
    RawFile file(FreshPath("floor-text"));
    char line[128];
    int i = 0;
    for (auto _ : state) {
        ++i;
        const size_t size = FormatPlainLine(line, i);
        memcpy(line + 12, "  | ", 4);
        file.Write(line, size);
    }
}

// The XML record and the document tail composed in a buffer and written with one
// positioned write where the last tail began.
struct XmlFloor {
    explicit XmlFloor(const std::string& path) : file(path) {}
    void Write(int i, bool colourAndUserData) {
        char record[512];
        char* p = record;
        memcpy(p, "<ln>\r\n<tm>", 10);
        ClockText(p + 10);
        p += 22;
        p += sprintf(p, "</tm>\r\n<lv>%d</lv>\r\n", 20);
        if (colourAndUserData) {
            p += sprintf(p, "<ct>%d</ct>\r\n<ud>%ld</ud>\r\n", 3, 1001L);
        }
        p += sprintf(p, "<dt>" LOGTRACE_BENCH_FORMAT "</dt>\r\n</ln>\r\n", i, i % 97);
        const size_t kept = static_cast<size_t>(p - record);
        memcpy(p, "</log>\r\n</day>\r\n</doc>\r\n", 24);
        file.WriteAt(record, kept + 24, position);
        position += static_cast<long long>(kept);
    }
    RawFile file;
    long long position = 0;
};

template <class State>
void FloorXmlRecord(State& state, bool colourAndUserData) {
    XmlFloor floor(FreshPath("floor-xml"));
    int i = 0;
    for (auto _ : state) {
        ++i;
        floor.Write(i, colourAndUserData);
    }
}

template <class State>
void FloorXml(State& state) {
    FloorXmlRecord(state, false);
}

template <class State>
void FloorXmlColourUserData(State& state) {
    FloorXmlRecord(state, true);
}

}  // namespace logtrace_bench

#endif  // LOGTRACE_BENCH_SCENARIOS_H

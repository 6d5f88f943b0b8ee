// The peers that every threaded benchmark runs beside the library: spdlog with a flush
// per message, and one file behind a std::mutex; each optionally with an fdatasync per
// message, as a host that needs every message on disk would add.
#ifndef LOGTRACE_BENCH_THREADED_PEERS_H
#define LOGTRACE_BENCH_THREADED_PEERS_H

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "scenarios.h"
#include "threaded.h"

namespace logtrace_bench {

// spdlog's file sink with a flush per message; with `sync`, an fdatasync of the file
// after it, as a host that needs each message on disk would add (spdlog has no such
// mode). fdatasync through another descriptor of the file syncs the same file.
inline Shared Spdlog(bool sync) {
    const std::string path = FreshPath("spdlog");
    auto log = std::make_shared<spdlog::logger>(
        "threads", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true));
    log->set_pattern("%H:%M:%S:%e |  %v");
    log->flush_on(spdlog::level::trace);
    const int fd = sync ? open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
    return {path,
            [log, fd](int i) {
                log->info("request {} served in {} ms, status ok", i, i % 97);
                if (fd >= 0) {
                    fdatasync(fd);
                }
            },
            [log, fd]() mutable {
                log.reset();
                if (fd >= 0) {
                    close(fd);
                }
            }};
}

// The same line, formatted the same way, written with one write(2) under a std::mutex;
// with `sync`, an fdatasync after each write (the floor of a durable line).
inline Shared MutexWrite(bool sync) {
    const std::string path = FreshPath("mutex");
    auto file = std::make_shared<RawFile>(path);
    auto mutex = std::make_shared<std::mutex>();
    return {path,
            [file, mutex, sync](int i) {
                char line[128];
                const size_t size = FormatPlainLine(line, i);
                std::lock_guard<std::mutex> hold(*mutex);
                file->Write(line, size);
                if (sync) {
                    fdatasync(file->fd);
                }
            },
            [file]() mutable { file.reset(); }};
}

}  // namespace logtrace_bench

#endif  // LOGTRACE_BENCH_THREADED_PEERS_H

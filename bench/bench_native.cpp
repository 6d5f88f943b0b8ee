// The native benchmark: logtrace's scenarios, their floors and the peers users would pick
// instead, all with every line handed to the OS before the call returns (spdlog buffered
// is there for reference only). Heap allocations per call are counted by interposing the
// C allocator. Many threads on one logger: bench_scaling.cpp.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <log4cxx/xml/xmllayout.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <boost/log/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include "google_bench.h"
#include "log4cxx_file.h"
#include "scenarios.h"

// ---- Counting allocator --------------------------------------------------------------

namespace {
// Process-wide: it adds up calls from every thread, background threads of the peers included.
// Frees are not tracked, so it tells how often memory is asked for, not how much is held.
std::atomic<long long> g_Allocations{0};
}  // namespace

extern "C" {
// glibc's own entry points. The replacements below must go through these, since calling malloc
// from malloc would recurse without end. Blocks still come from glibc's heap, so its untouched
// free can release them.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size) {
    // Relaxed order is enough: the count must lose no increment, but no other data is published
    // through it.
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    // A realloc counts as one allocation even when the block grows in place or shrinks.
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}

namespace logtrace_bench {

namespace {

// Runs a scenario and reports its heap allocations per call beside the time.
template <void (*Scenario)(benchmark::State&)>
void Counted(benchmark::State& state) {
    // The difference spans the whole scenario, so opening files, building loggers and tearing them
    // down count too. That fixed part is spread over the iterations: 50 setup allocations add 0.05
    // per call over 1,000 iterations, and next to nothing over a million.
    const long long before = g_Allocations.load();
    Scenario(state);
    const long long after = g_Allocations.load();
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(after - before) /
                                                           static_cast<double>(state.iterations()));
}

// ---- Peers ---------------------------------------------------------------------------

void SpdlogFlushed(benchmark::State& state) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(FreshPath("spdlog"), true);
    // Built directly rather than through spdlog's factory functions, so the name is not registered
    // and a repeated run of this function cannot collide with it.
    spdlog::logger log("flushed", sink);
    log.set_pattern("%H:%M:%S:%e |  %v");
    // Trace is the lowest level, so each info message triggers a flush to the OS before the call
    // returns. It is no fdatasync: the line may still be only in the page cache.
    log.flush_on(spdlog::level::trace);
    int i = 0;
    for (auto _ : state) {
        ++i;
        // The modulus keeps the second number between 0 and 96: for i = 98 the text is "request 98
        // served in 1 ms, status ok".
        log.info("request {} served in {} ms, status ok", i, i % 97);
    }
}

void SpdlogBuffered(benchmark::State& state) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(FreshPath("spdlog-buf"), true);
    spdlog::logger log("buffered", sink);
    log.set_pattern("%H:%M:%S:%e |  %v");
    int i = 0;
    for (auto _ : state) {
        ++i;
        log.info("request {} served in {} ms, status ok", i, i % 97);
    }
    // With no flush level set, lines gather in the stdio buffer. The remainder is pushed out after
    // the loop, outside the measured time.
    log.flush();
}

void Log4cplusImmediate(benchmark::State& state) {
    // The final true is immediate flush, which puts this peer on the same footing as the flushed
    // spdlog row.
    log4cplus::SharedAppenderPtr appender(
        new log4cplus::FileAppender(FreshPath("log4cplus"), std::ios_base::trunc, true));
    appender->setLayout(std::unique_ptr<log4cplus::Layout>(
        new log4cplus::PatternLayout("%D{%H:%M:%S:%q} |  %m%n")));
    log4cplus::Logger log = log4cplus::Logger::getInstance("bench");
    // getInstance hands back the same logger on every run, so an appender left on it would receive
    // each record as well.
    log.removeAllAppenders();
    log.addAppender(appender);
    int i = 0;
    for (auto _ : state) {
        ++i;
        LOG4CPLUS_INFO_FMT(log, LOGTRACE_BENCH_FORMAT, i, i % 97);
    }
    log.removeAllAppenders();
}

void Log4cxxXml(benchmark::State& state) {
    log4cxx::LoggerPtr log = Log4cxxFileLogger(
        "bench", log4cxx::LayoutPtr(new log4cxx::xml::XMLLayout()), FreshPath("log4cxx"));
    int i = 0;
    for (auto _ : state) {
        ++i;
        LOG4CXX_INFO_FMT(log, "request {} served in {} ms, status ok", i, i % 97);
    }
    // The named logger outlives this function; detaching its appenders keeps this run's file from
    // being carried into the next.
    log->removeAllAppenders();
}

void BoostLogAutoFlush(benchmark::State& state) {
    namespace sinks = boost::log::sinks;
    namespace keywords = boost::log::keywords;
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = FreshPath("boost"), keywords::auto_flush = true);
    // The synchronous front end writes in the calling thread, so together with auto_flush the
    // record has reached the OS when the statement ends.
    auto sink = boost::make_shared<sinks::synchronous_sink<sinks::text_file_backend>>(backend);
    boost::log::core::get()->add_sink(sink);
    boost::log::sources::logger log;
    int i = 0;
    for (auto _ : state) {
        ++i;
        // No formatter is set on the sink, so the line holds the message alone, without the time
        // that the spdlog and log4cplus patterns add.
        BOOST_LOG(log) << "request " << i << " served in " << i % 97 << " ms, status ok";
    }
    // The core is a process-wide singleton: a sink left there would go on receiving the records of
    // later runs.
    boost::log::core::get()->remove_sink(sink);
}

}  // namespace
}  // namespace logtrace_bench

using namespace logtrace_bench;

BENCHMARK(Counted<PlainDaily<benchmark::State>>)->Name("plain_daily");
BENCHMARK(Counted<PlainEncoded<benchmark::State>>)->Name("plain_encoded");
BENCHMARK(Counted<ExtText<benchmark::State>>)->Name("ext_text");
BENCHMARK(Counted<ExtXml<benchmark::State>>)->Name("ext_xml");
BENCHMARK(Counted<ExtXmlColourUserData<benchmark::State>>)->Name("ext_xml_ct_ud");
BENCHMARK(Counted<ExtFilteredOut<benchmark::State>>)->Name("ext_filtered_out");
BENCHMARK(Counted<ExtSwitchedOff<benchmark::State>>)->Name("ext_switched_off");
BENCHMARK(Counted<ExtConsoleOnly<benchmark::State>>)->Name("ext_console_only");
BENCHMARK(Counted<FloorOneWrite<benchmark::State>>)->Name("floor_one_write");
BENCHMARK(Counted<FloorTextRecord<benchmark::State>>)->Name("floor_text_record");
BENCHMARK(Counted<FloorXml<benchmark::State>>)->Name("floor_xml_record");
BENCHMARK(Counted<FloorXmlColourUserData<benchmark::State>>)->Name("floor_xml_ct_ud");
BENCHMARK(Counted<SpdlogFlushed>)->Name("peer_spdlog_flush");
BENCHMARK(Counted<SpdlogBuffered>)->Name("peer_spdlog_buffered");
BENCHMARK(Counted<Log4cplusImmediate>)->Name("peer_log4cplus");
BENCHMARK(Counted<Log4cxxXml>)->Name("peer_log4cxx_xml");
BENCHMARK(Counted<BoostLogAutoFlush>)->Name("peer_boost_log");

int main(int argc, char** argv) {
    // The console scenario writes to standard output: the null device takes it.
    if (freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    return RunBenchmarks(argc, argv);
}

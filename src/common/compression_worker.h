// The short-lived thread that compresses a logger's closed periods, away from its calls.
#ifndef LOGTRACE_COMMON_COMPRESSION_WORKER_H
#define LOGTRACE_COMMON_COMPRESSION_WORKER_H

#include <stdint.h>

#include <atomic>

#include "common/compression.h"
#include "platform/os.h"

namespace logtrace {

// One logger's worker: at most one thread at a time, started for a pass and ended with
// it. Start, Stop and ForgetInChild are called under the logger's lock or in its
// destructor, never at once; the thread itself touches only the worker.
class CompressionWorker {
  public:
    CompressionWorker() = default;
    ~CompressionWorker() { Stop(); }
    CompressionWorker(const CompressionWorker&) = delete;
    CompressionWorker& operator=(const CompressionWorker&) = delete;

    // Starts a pass over `job` on a new thread at low priority, after a random delay of
    // up to `maxDelaySeconds`; while a pass is under way, it runs once more when done
    // (with its own job). Never waits for the thread. False when no thread could be
    // started: the work waits for the next period.
    bool Start(const CompressionJob& job, unsigned int maxDelaySeconds);
    // Ends a pass under way and waits for its thread: a thread in its delay ends at once,
    // one compressing after the piece (64 KiB) it is at and the removal of its temporary
    // file. Its source stays whole, for the next pass.
    void Stop();
    // In the child of a fork, where the thread is not: forgets it and closes the child's
    // copies of the files it held. A temporary file it was writing stays the parent's.
    void ForgetInChild();

  private:
    static void Run(void* worker);
    void Pass();

    enum : uint32_t { kIdle = 0, kRunning = 1, kAgain = 2, kDone = 4 };
    os::ThreadHandle m_Thread = nullptr;
    std::atomic<uint32_t> m_State{kIdle};
    std::atomic<uint32_t> m_Stop{0};
    CompressionJob m_Job = {};
    PassFiles m_Held;
    unsigned int m_DelayMs = 0;
};

// For the tests: waits until no pass of any worker of the process is under way.
void WaitForCompressionWorkers();

}  // namespace logtrace

#endif  // LOGTRACE_COMMON_COMPRESSION_WORKER_H

// The compression worker: a thread per pass, its delay, its stop and its end.
#include "common/compression_worker.h"

namespace logtrace {

namespace {

// The passes under way in the process, for the tests' wait.
std::atomic<uint32_t> g_Passes{0};

}  // namespace

bool CompressionWorker::Start(const CompressionJob& job, unsigned int maxDelaySeconds) {
    uint32_t state = m_State.load(std::memory_order_acquire);
    if ((state & kRunning) != 0 &&
        m_State.compare_exchange_strong(state, state | kAgain, std::memory_order_acq_rel)) {
        return true;  // the thread runs once more
    }
    if (m_Thread != nullptr) {
        os::ThreadJoin(m_Thread);  // done: it is on its way out, if not gone
        m_Thread = nullptr;
    }
    m_Job = job;
    const unsigned long long bound = maxDelaySeconds * 1000ull;
    m_DelayMs = bound == 0 ? 0 : static_cast<unsigned int>(os::SpreadNumber() % (bound + 1));
    m_Stop.store(0, std::memory_order_relaxed);
    m_State.store(kRunning, std::memory_order_release);
    g_Passes.fetch_add(1, std::memory_order_relaxed);
    if (!os::ThreadStart(Run, this, &m_Thread)) {
        m_Thread = nullptr;
        m_State.store(kIdle, std::memory_order_release);
        g_Passes.fetch_sub(1, std::memory_order_release);
        return false;
    }
    return true;
}

void CompressionWorker::Stop() {
    if (m_Thread == nullptr) {
        return;
    }
    m_Stop.store(1, std::memory_order_release);
    os::WakeSleepers(&m_Stop);
    os::ThreadJoin(m_Thread);
    m_Thread = nullptr;
    m_State.store(kIdle, std::memory_order_relaxed);
}

void CompressionWorker::ForgetInChild() {
    m_Held.CloseInChild();
    m_Thread = nullptr;
    m_State.store(kIdle, std::memory_order_relaxed);
    m_Stop.store(0, std::memory_order_relaxed);
    g_Passes.store(0, std::memory_order_relaxed);  // no thread of the parent's lives here
}

void CompressionWorker::Run(void* worker) {
    CompressionWorker& self = *static_cast<CompressionWorker*>(worker);
    self.Pass();
    g_Passes.fetch_sub(1, std::memory_order_release);
    os::WakeSleepers(&g_Passes);
}

void CompressionWorker::Pass() {
    if (m_DelayMs != 0) {
        // A fleet whose periods end at one moment does not compress at that moment.
        os::WaitWhileFor(&m_Stop, 0, m_DelayMs);
    }
    for (;;) {
        if (m_Stop.load(std::memory_order_acquire) == 0) {
            SYSTEMTIME now;
            os::ReadLocalTime(&now);
            CompressOldPeriods(m_Job, now, &m_Stop, &m_Held);
        }
        uint32_t state = kRunning;
        if (m_Stop.load(std::memory_order_acquire) != 0 ||
            m_State.compare_exchange_strong(state, kDone, std::memory_order_acq_rel)) {
            m_State.store(kDone, std::memory_order_release);
            return;
        }
        m_State.store(kRunning, std::memory_order_release);  // asked once more meanwhile
    }
}

void WaitForCompressionWorkers() {
    for (uint32_t passes; (passes = g_Passes.load(std::memory_order_acquire)) != 0;) {
        os::WaitWhileFor(&g_Passes, passes, 100);
    }
}

}  // namespace logtrace

#include "llm/ThreadPool.h"

namespace llm {
namespace {

// Roughly 10 µs: enough to catch the next job of the same token, short enough not to steal
// cores from other work when idle.
constexpr int kSpins = 4000;

} // namespace

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_callMutex);
        m_stop = true;
        m_busy.store(int(m_workers.size()));
        m_generation.fetch_add(1, std::memory_order_release);
        m_generation.notify_all();
    }
    for (std::thread& worker : m_workers)
        worker.join();
}

void ThreadPool::drain() {
    for (int64_t i = m_next.fetch_add(1, std::memory_order_relaxed); i < m_count;
         i = m_next.fetch_add(1, std::memory_order_relaxed))
        (*m_task)(i);
}

void ThreadPool::run(int64_t count, const std::function<void(int64_t)>& task) {
    if (count <= 0)
        return;
    std::lock_guard lock(m_callMutex);
    if (m_workers.empty() || count == 1) {
        for (int64_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    m_task = &task;
    m_count = count;
    m_next.store(0, std::memory_order_relaxed);
    m_busy.store(int(m_workers.size()), std::memory_order_relaxed);
    m_generation.fetch_add(1, std::memory_order_release);
    m_generation.notify_all();
    drain();
    for (int spin = 0;; ++spin) {
        const int busy = m_busy.load(std::memory_order_acquire);
        if (busy == 0)
            break;
        if (spin > kSpins)
            m_busy.wait(busy, std::memory_order_acquire);
    }
}

void ThreadPool::workerLoop() {
    uint64_t seen = 0;
    for (;;) {
        for (int spin = 0;; ++spin) {
            const uint64_t now = m_generation.load(std::memory_order_acquire);
            if (now != seen) {
                seen = now;
                break;
            }
            if (spin > kSpins)
                m_generation.wait(now, std::memory_order_acquire);
        }
        if (m_stop)
            return;
        drain();
        if (m_busy.fetch_sub(1, std::memory_order_acq_rel) == 1)
            m_busy.notify_one();
    }
}

} // namespace llm

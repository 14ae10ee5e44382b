#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace llm {

// Fork-join workers for the matrix-vector products: hundreds of short jobs per token, so idle
// workers spin briefly before they sleep. Callers from several threads take turns.
class ThreadPool {
public:
    explicit ThreadPool(int threads); // all threads, the caller's included; 0: one per core
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(m_workers.size()) + 1; }

    // Calls task(i) once for every i in [0, count), spread over the workers and the calling
    // thread; returns when all calls have returned. The task must not throw.
    void run(int64_t count, const std::function<void(int64_t)>& task);

private:
    void workerLoop();
    void drain();

    std::mutex m_callMutex;
    std::vector<std::thread> m_workers;
    std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_busy{0};
    std::atomic<int64_t> m_next{0};
    int64_t m_count = 0;
    const std::function<void(int64_t)>* m_task = nullptr;
    bool m_stop = false;
};

} // namespace llm

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace llm {

// Cores this process may run on, counting each physical core once (SMT siblings share one),
// from the CPU topology in sysfs; the logical CPU count where that is not readable.
int physicalCoreCount();

// Fork-join workers for the decoder's steps: a token is a few hundred short parallel steps, so
// idle workers spin for a while (through the caller's serial work between steps) before they
// sleep. A worker that wakes late finds the work already shared out among the others instead of
// holding them up. Callers from several threads take turns.
class ThreadPool {
public:
    explicit ThreadPool(int threads); // all threads, the caller's included; 0: physicalCoreCount()
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(m_workers.size()) + 1; }

    // Calls task(i) once for every i in [0, count), spread over the workers and the calling
    // thread, lowest indices first; returns when all calls have returned. The task must not throw.
    template <class Task>
    void run(int64_t count, Task&& task) {
        using Stored = std::remove_reference_t<Task>;
        runErased(count, const_cast<std::remove_const_t<Stored>*>(&task),
                  [](void* context, int64_t i) { (*static_cast<Stored*>(context))(i); });
    }

private:
    using Call = void (*)(void*, int64_t);
    void runErased(int64_t count, void* context, Call call);
    void workerLoop(uint32_t seen); // seen: the generation before the worker started
    void drain(uint32_t generation);
    // Spins, then sleeps, until done() holds; done() must read what wakeSleepers() follows.
    template <class Done>
    void waitUntil(Done done);
    void wakeSleepers();

    std::mutex m_callMutex;
    std::vector<std::thread> m_workers;
    // The run's generation (high half) and the next task index (low half) in one word, so a
    // worker never takes a task of a run other than the one it saw start.
    alignas(64) std::atomic<uint64_t> m_work{0};
    alignas(64) std::atomic<int64_t> m_done{0};
    // Task counts by the generation's parity: a worker still looking at the last run never reads
    // the count of the run being set up.
    std::atomic<int64_t> m_counts[2] = {0, 0};
    void* m_context = nullptr;
    Call m_call = nullptr;
    std::atomic<bool> m_stop{false};
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    std::atomic<int> m_sleepers{0};
};

} // namespace llm

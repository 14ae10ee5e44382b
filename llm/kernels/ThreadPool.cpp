#include "llm/kernels/ThreadPool.h"

#include <chrono>
#include <fstream>
#include <sched.h>
#include <set>
#include <string>

namespace llm {
namespace {

// Long enough to bridge the caller's serial work between two steps of a token (norms, rotary
// embeddings, sampling), short enough that idle workers soon leave the cores to others.
constexpr auto kSpinTime = std::chrono::microseconds(500);
constexpr auto kYieldAfter = std::chrono::microseconds(50);

constexpr uint64_t kIndexMask = 0xffffffffu;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until done() holds or the spin time has passed; returns done(). Past the first stretch it
// yields between checks: on a busy machine the thread it waits for may need this core.
template <class Done>
bool spinUntil(Done done) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            pause();
        }
        const auto spun = std::chrono::steady_clock::now() - start;
        if (spun > kSpinTime)
            return done();
        if (spun > kYieldAfter)
            sched_yield();
    }
}

int readInt(const std::string& path) {
    std::ifstream in(path);
    int value = -1;
    in >> value;
    return in ? value : -1;
}

} // namespace

int physicalCoreCount() {
    const int logical = int(std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return logical;
    std::set<std::pair<int, int>> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        const int package = readInt(topology + "physical_package_id");
        const int core = readInt(topology + "core_id");
        if (package < 0 || core < 0)
            return std::min(logical, CPU_COUNT(&allowed));
        cores.emplace(package, core);
    }
    return cores.empty() ? logical : int(cores.size());
}

ThreadPool::ThreadPool(int threads) {
    if (threads <= 0)
        threads = physicalCoreCount();
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this] { workerLoop(0); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_callMutex);
        m_stop.store(true, std::memory_order_relaxed);
        m_work.fetch_add(uint64_t(1) << 32);
        std::lock_guard sleepLock(m_sleepMutex);
        m_wake.notify_all();
    }
    for (std::thread& worker : m_workers)
        worker.join();
}

// A sleeper counts itself before it looks at its condition, and a waker publishes its change
// before it looks for sleepers (both sequentially consistent): one of them always sees the other.
template <class Done>
void ThreadPool::waitUntil(Done done) {
    if (spinUntil(done))
        return;
    std::unique_lock lock(m_sleepMutex);
    m_sleepers.fetch_add(1);
    m_wake.wait(lock, done);
    m_sleepers.fetch_sub(1);
}

void ThreadPool::wakeSleepers() {
    if (m_sleepers.load() == 0)
        return;
    std::lock_guard lock(m_sleepMutex);
    m_wake.notify_all();
}

void ThreadPool::drain(uint32_t generation) {
    const std::atomic<int64_t>& count = m_counts[generation & 1];
    uint64_t word = m_work.load(std::memory_order_acquire);
    for (;;) {
        if (uint32_t(word >> 32) != generation || int64_t(word & kIndexMask) >= count.load(std::memory_order_relaxed))
            return;
        if (!m_work.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_acquire))
            continue;
        // The task is this run's: its caller is still waiting, so m_call and m_context are its own.
        m_call(m_context, int64_t(word & kIndexMask));
        if (m_done.fetch_add(1) + 1 == count.load(std::memory_order_relaxed))
            wakeSleepers();
        word = m_work.load(std::memory_order_acquire);
    }
}

void ThreadPool::runErased(int64_t count, void* context, Call call) {
    if (count <= 0)
        return;
    std::lock_guard lock(m_callMutex);
    if (m_workers.empty() || count == 1) {
        for (int64_t i = 0; i < count; ++i)
            call(context, i);
        return;
    }
    m_context = context;
    m_call = call;
    const uint64_t next = ((m_work.load(std::memory_order_relaxed) >> 32) + 1) << 32;
    m_counts[(next >> 32) & 1].store(count, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    m_work.store(next);
    wakeSleepers();
    drain(uint32_t(next >> 32));
    waitUntil([&] { return m_done.load() == count; });
}

void ThreadPool::workerLoop(uint32_t seen) {
    for (;;) {
        uint64_t word = 0;
        waitUntil([&] {
            word = m_work.load();
            return uint32_t(word >> 32) != seen;
        });
        seen = uint32_t(word >> 32);
        if (m_stop.load(std::memory_order_relaxed))
            return;
        drain(seen);
    }
}

} // namespace llm

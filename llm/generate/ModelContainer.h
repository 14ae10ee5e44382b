#pragma once

#include "llm/generate/ModelContext.h"

#include <mutex>
#include <type_traits>
#include <utility>

namespace llm {

// A loaded model, handed out one piece of work at a time. Thread-safe; shared by whoever holds it.
class ModelContainer {
public:
    explicit ModelContainer(ModelContext context) : m_context(std::move(context)) {}

    // Runs `work(ModelContext&)` on the calling thread with exclusive access to the context:
    // perform() from other threads waits until it returns. The work's result is returned and its
    // exception propagates. The work must not call perform() on the same container (deadlock).
    // Call it from a worker thread: generating inside it takes as long as the generation.
    template <class Work>
    std::invoke_result_t<Work, ModelContext&> perform(Work&& work) {
        std::lock_guard lock(m_mutex);
        return std::forward<Work>(work)(m_context);
    }

private:
    std::mutex m_mutex;
    ModelContext m_context;
};

} // namespace llm

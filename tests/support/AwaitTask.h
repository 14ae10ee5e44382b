#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

// The bound on waiting for work that runs LibreOffice. It only catches hangs: a conversion on a busy
// two-core machine has been seen to take over 30 s, an import (two conversions) on an overloaded
// one over 60 s.
inline constexpr std::chrono::seconds kConversionBound{120};

// Runs the event loop until the task ends and returns its result or rethrows its failure.
// (QCoro::waitFor hangs on a task that throws.) A task still running after the timeout is fatal:
// its frame may point into this stack.
template <typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = kConversionBound) {
    using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    struct Outcome {
        Slot value{};
        std::exception_ptr error;
        bool done = false;
    } outcome;

    auto runner = [](QCoro::Task<T> inner, Outcome& out) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(inner);
            else
                out.value = co_await std::move(inner);
        } catch (...) {
            out.error = std::current_exception();
        }
        out.done = true;
    };
    auto running = runner(std::move(task), outcome);

    // The tick wakes the wait to check the deadline; a wait with a time limit would spin instead.
    QTimer tick;
    tick.start(50);
    QElapsedTimer clock;
    clock.start();
    while (!outcome.done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (clock.elapsed() > timeout.count()) {
            std::fprintf(stderr, "awaitTask: the task did not end within %lld ms\n",
                         static_cast<long long>(timeout.count()));
            std::abort();
        }
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// Runs the event loop until the condition holds; false when it still does not after the timeout.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QTimer tick;
    tick.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Every element of a stream, in order; rethrows the stream's failure.
template <typename T>
QCoro::Task<QList<T>> collectStream(QCoro::AsyncGenerator<T> stream) {
    QList<T> items;
    QCORO_FOREACH(const T& item, stream) {
        items.append(item);
    }
    co_return items;
}

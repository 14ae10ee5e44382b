#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <exception>

// Runs the task to its end in an event loop, as the window's loop would, while a 5 ms timer
// ticks; returns the longest gap between ticks.
template <typename T> double longestStallMs(QCoro::Task<T> task) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start(5);
    QEventLoop loop;
    std::exception_ptr failure;
    auto run = [](QCoro::Task<T> inner, QEventLoop& done, std::exception_ptr& error) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        done.quit();
    };
    auto running = run(std::move(task), loop, failure);
    if (!running.isReady())
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return double(std::max(longest, clock.elapsed() - last));
}

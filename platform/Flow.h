#pragma once

#include <QLoggingCategory>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <initializer_list>
#include <stop_token>
#include <vector>

// The handle of one long-running activity (a translation run, a download, a pull...). Its
// coroutine holds the token and checks it after every co_await; cancel() also wakes the
// cancellable waits below at once. Handles compare by identity.
class Flow {
public:
    static std::shared_ptr<Flow> create() { return std::make_shared<Flow>(); }

    void cancel() { m_stop.request_stop(); }
    bool isCancelled() const { return m_stop.stop_requested(); }
    std::stop_token token() const { return m_stop.get_token(); }

private:
    std::stop_source m_stop;
};

using FlowHandle = std::shared_ptr<Flow>;

// A stop requested as soon as any of the given tokens is, from whichever thread requests it.
// It holds callbacks on those tokens: keep it where it is made.
class CombinedStop {
public:
    explicit CombinedStop(std::initializer_list<std::stop_token> tokens);
    CombinedStop(const CombinedStop&) = delete;
    CombinedStop& operator=(const CombinedStop&) = delete;

    std::stop_token token() const { return m_source.get_token(); }

private:
    struct Forward {
        std::stop_source target;
        void operator()() { target.request_stop(); }
    };
    std::stop_source m_source;
    std::vector<std::unique_ptr<std::stop_callback<Forward>>> m_callbacks;
};

// Runs a task nobody awaits; a failure is logged instead of vanishing.
void launchDetached(QCoro::Task<> task, const QLoggingCategory& category);

// Sleeps on the monotonic clock; returns early, without error, when the token is stopped.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token token);

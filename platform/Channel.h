#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QMetaObject>

#include <qcoro/qcoroasyncgenerator.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

template <typename T>
class ChannelSender;
template <typename T>
class ChannelReceiver;

// The one way work on a worker thread feeds a coroutine on the main thread.
//
// Sender: copyable, usable from any thread; when its last copy dies the channel ends normally.
// push() returns false once the receiver is gone: the producer should stop then (its stop token
// is requested too). fail() ends the channel with an error; only the first end counts.
// Receiver: lives on the thread that created it (the main thread); next() is awaited there and
// yields items in order, std::nullopt at the end, or rethrows the error. Destroying the receiver
// stops the producer. The buffer is unbounded: a producer never waits for its consumer.
namespace channel_detail {

template <typename T>
struct State {
    std::mutex mutex;
    std::deque<T> items;
    bool closed = false;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    QObject* context = nullptr; // the receiver's, lives on its thread; null once it is gone
    std::stop_source stop;

    // Called with the mutex held: the resumption runs later on the receiver's thread, and finds
    // the waiter again under the lock, so an awaiter destroyed meanwhile is never resumed.
    void wakeLocked(const std::shared_ptr<State>& self) {
        if (!waiter || !context)
            return;
        QMetaObject::invokeMethod(
            context, [self] { self->resumeWaiter(); }, Qt::QueuedConnection);
    }

    void resumeWaiter() {
        std::coroutine_handle<> handle;
        {
            std::lock_guard lock(mutex);
            // Several pushes queue several wakes; the first one's waiter may already have taken
            // everything and be waiting again, and must not wake to an empty, open channel.
            if (items.empty() && !closed)
                return;
            handle = std::exchange(waiter, nullptr);
        }
        if (handle)
            handle.resume();
    }

    void end(const std::shared_ptr<State>& self, std::exception_ptr failure) {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        closed = true;
        error = std::move(failure);
        wakeLocked(self);
    }
};

template <typename T>
struct SenderCore {
    explicit SenderCore(std::shared_ptr<State<T>> s) : state(std::move(s)) {}
    SenderCore(const SenderCore&) = delete;
    std::shared_ptr<State<T>> state;
    ~SenderCore() { state->end(state, nullptr); }
};

} // namespace channel_detail

template <typename T>
class ChannelSender {
public:
    bool push(T item) const {
        auto& state = m_core->state;
        std::lock_guard lock(state->mutex);
        if (state->closed || state->stop.stop_requested())
            return false;
        state->items.push_back(std::move(item));
        state->wakeLocked(state);
        return true;
    }

    void fail(std::exception_ptr error) const { m_core->state->end(m_core->state, std::move(error)); }
    std::stop_token stopToken() const { return m_core->state->stop.get_token(); }

private:
    template <typename U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> makeChannel();
    explicit ChannelSender(std::shared_ptr<channel_detail::SenderCore<T>> core) : m_core(std::move(core)) {}
    std::shared_ptr<channel_detail::SenderCore<T>> m_core;
};

template <typename T>
class ChannelReceiver {
public:
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&&) noexcept = default;
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;

    ~ChannelReceiver() {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->context = nullptr;
            m_state->waiter = nullptr;
        }
        m_state->stop.request_stop();
    }

    class NextAwaiter {
    public:
        explicit NextAwaiter(ChannelReceiver& receiver) : m_receiver(receiver) {}
        NextAwaiter(const NextAwaiter&) = delete;
        ~NextAwaiter() {
            if (m_suspended) {
                std::lock_guard lock(m_receiver.m_state->mutex);
                m_receiver.m_state->waiter = nullptr;
            }
        }

        bool await_ready() {
            // Many items back to back would resume the consumer recursively without end: go
            // back to the event loop now and then.
            if (++m_receiver.m_readyStreak >= kMaxReadyStreak)
                return false;
            std::lock_guard lock(m_receiver.m_state->mutex);
            return !m_receiver.m_state->items.empty() || m_receiver.m_state->closed;
        }

        bool await_suspend(std::coroutine_handle<> handle) {
            auto& state = m_receiver.m_state;
            std::lock_guard lock(state->mutex);
            state->waiter = handle;
            m_suspended = true;
            m_receiver.m_readyStreak = 0;
            if (!state->items.empty() || state->closed)
                state->wakeLocked(state);
            return true;
        }

        std::optional<T> await_resume() {
            m_suspended = false;
            auto& state = m_receiver.m_state;
            std::lock_guard lock(state->mutex);
            if (!state->items.empty()) {
                T item = std::move(state->items.front());
                state->items.pop_front();
                return item;
            }
            if (state->error)
                std::rethrow_exception(std::exchange(state->error, nullptr));
            return std::nullopt;
        }

    private:
        static constexpr int kMaxReadyStreak = 64;
        ChannelReceiver& m_receiver;
        bool m_suspended = false;
    };

    NextAwaiter next() { return NextAwaiter(*this); }

    // Ends the channel now without error, as if the producer had finished, and stops the
    // producer. Any thread; items already there are still read.
    void endNow() {
        m_state->stop.request_stop();
        m_state->end(m_state, nullptr);
    }

private:
    template <typename U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> makeChannel();
    ChannelReceiver(std::shared_ptr<channel_detail::State<T>> state, std::unique_ptr<QObject> context)
        : m_state(std::move(state)), m_context(std::move(context)) {}

    std::shared_ptr<channel_detail::State<T>> m_state;
    std::unique_ptr<QObject> m_context;
    int m_readyStreak = 0;
};

template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> makeChannel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    auto context = std::make_unique<QObject>();
    state->context = context.get();
    auto core = std::make_shared<channel_detail::SenderCore<T>>(state);
    return {ChannelSender<T>(std::move(core)), ChannelReceiver<T>(std::move(state), std::move(context))};
}

// The receiver as a stream: ends when the channel ends, rethrows its error. Dropping the
// generator drops the receiver and so stops the producer; so does `stop`, which also ends the
// stream at once, without error, even while its consumer waits.
template <typename T>
QCoro::AsyncGenerator<T> streamOf(ChannelReceiver<T> receiver, std::stop_token stop = {}) {
    const std::stop_callback endOnStop(stop, [&receiver] { receiver.endNow(); });
    while (true) {
        std::optional<T> item = co_await receiver.next();
        if (!item || stop.stop_requested())
            co_return;
        co_yield std::move(*item);
    }
}

/*
 * Turns form a chain of futures: takeTurn leaves its own unfinished future as the new tail and
 * waits for the one it displaced, which finishes when the earlier Turn is destroyed or assigned
 * over.
 */
#include "OnDeviceQueue.h"

#include <qcoro/qcorofuture.h>

OnDeviceQueue::Turn& OnDeviceQueue::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        end();
        m_done = std::move(other.m_done);
    }
    return *this;
}

void OnDeviceQueue::Turn::end() {
    if (m_done) {
        m_done->finish();
        m_done.reset();
    }
}

QCoro::Task<OnDeviceQueue::Turn> OnDeviceQueue::takeTurn() {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Swapped before any suspension, so two callers cannot end up waiting for the same
    // predecessor.
    QFuture<void> previous = std::exchange(m_lastTurnEnded, done->future());
    Turn turn(std::move(done));
    if (previous.isValid() && !previous.isFinished())
        co_await previous;
    co_return turn;
}

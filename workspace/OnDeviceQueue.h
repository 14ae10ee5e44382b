#pragma once

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorotask.h>

#include <memory>

// Turns on the one on-device engine, first come first served: a turn begins once every turn taken
// before it has ended. Work that loads a model or generates with it holds a turn for as long as it
// relies on the model staying loaded. Main thread only.
class OnDeviceQueue {
public:
    // Ends its turn when destroyed, which lets the next one begin.
    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<QPromise<void>> done) : m_done(std::move(done)) {}
        Turn(Turn&&) = default;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { end(); }

    private:
        void end();
        std::shared_ptr<QPromise<void>> m_done;
    };

    // Resolves when the turn begins; may resolve after the queue is gone.
    QCoro::Task<Turn> takeTurn();

private:
    QFuture<void> m_lastTurnEnded;
};

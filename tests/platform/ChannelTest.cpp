/*
 * Tests the channel that carries items from a producer, often on another thread, to a coroutine.
 * Each channel test moves the sender into the producer, turns the receiver into a generator with
 * streamOf and runs the consumer through awaitTask. The stream ends once the last sender is gone
 * or one has reported a failure, and a consumer that leaves early makes the producer stop.
 */
#include "Channel.h"

#include "AwaitTask.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// The co_return is not reached, but it makes this a coroutine. Without it the exception would
// leave the call itself instead of the first pull.
QCoro::AsyncGenerator<int> refusedStream() {
    throw std::runtime_error("refused");
    co_return;
}

TEST(Channel, DeliversEveryItemFromAWorkerInOrderThenEnds) {
    auto [sender, receiver] = makeChannel<int>();
    // Far more than the consumer's batch of back-to-back items, all pushed before it reads.
    std::thread worker([sender = std::move(sender)] {
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(sender.push(i));
    });
    // Joining before the first read means that all items and the end are already queued, so push
    // cannot depend on a consumer making room.
    worker.join();
    const QList<int> items = awaitTask(collectStream(streamOf(std::move(receiver))));
    ASSERT_EQ(items.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(items[i], i);
}

// Two pushes while the consumer waits queue two wakes; the first one's resumption takes both
// items and waits again, and the second wake must not end the still open stream.
TEST(Channel, AWakeWithNothingLeftDoesNotEndTheStream) {
    auto [sender, receiver] = makeChannel<int>();
    // The optional lets a timer destroy the sender at a chosen moment, which is what ends the
    // stream.
    std::optional<ChannelSender<int>> producer(std::move(sender));
    QTimer::singleShot(0, [&producer] {
        producer->push(1);
        producer->push(2);
    });
    // By now both wakes have been handled. Had the second one ended the stream, the 3 would be
    // missing from the result.
    QTimer::singleShot(50, [&producer] {
        producer->push(3);
        producer.reset();
    });
    EXPECT_EQ(awaitTask(collectStream(streamOf(std::move(receiver)))), (QList<int>{1, 2, 3}));
}

TEST(Channel, FailureArrivesAfterTheItemsPushedBeforeIt) {
    auto [sender, receiver] = makeChannel<QString>();
    std::thread worker([sender = std::move(sender)] {
        sender.push(QStringLiteral("a"));
        sender.fail(std::make_exception_ptr(std::runtime_error("boom")));
        // The first end counts. A later failure is dropped, and push returns false from then on.
        sender.fail(std::make_exception_ptr(std::runtime_error("second end is ignored")));
        EXPECT_FALSE(sender.push(QStringLiteral("after the end")));
    });
    QList<QString> seen;
    // The items go into a list owned by the test, because a list returned by the coroutine would
    // be lost when the stream throws.
    auto consume = [](QCoro::AsyncGenerator<QString> stream, QList<QString>& out) -> QCoro::Task<> {
        QCORO_FOREACH(const QString& s, stream) {
            out.append(s);
        }
    };
    try {
        awaitTask(consume(streamOf(std::move(receiver)), seen));
        ADD_FAILURE() << "the stream ended without its error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
    worker.join();
    EXPECT_EQ(seen, QList<QString>{QStringLiteral("a")});
}

TEST(Channel, ConsumerThatStopsCancelsTheProducerAndEndsWithoutError) {
    auto [sender, receiver] = makeChannel<int>();
    std::atomic<bool> producerSawStop = false;
    std::thread worker([sender = std::move(sender), &producerSawStop] {
        const auto stop = sender.stopToken();
        // The producer may learn of the stop from the token or from a refused push, whichever
        // comes first. If neither came, the join below would hang.
        for (int i = 0; !stop.stop_requested(); ++i) {
            if (!sender.push(i))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        producerSawStop = true;
    });
    auto firstOnly = [](QCoro::AsyncGenerator<int> stream) -> QCoro::Task<int> {
        // Returning from inside the loop destroys the stream while the producer is still pushing,
        // and that is what requests the stop.
        QCORO_FOREACH(int value, stream) {
            co_return value;
        }
        // Tells a stream that ended empty from the expected first item, 0.
        co_return -1;
    };
    EXPECT_EQ(awaitTask(firstOnly(streamOf(std::move(receiver)))), 0);
    worker.join();
    EXPECT_TRUE(producerSawStop);
}

TEST(Channel, LastSenderCopyEndsTheStream) {
    auto [sender, receiver] = makeChannel<int>();
    // After the first thread ends, this copy alone keeps the stream open, so the 2 still arrives.
    auto copy = sender;
    std::thread a([s = std::move(sender)] { s.push(1); });
    a.join();
    std::thread b([s = std::move(copy)] { s.push(2); });
    b.join();
    EXPECT_EQ(awaitTask(collectStream(streamOf(std::move(receiver)))), (QList<int>{1, 2}));
}

TEST(Channel, ARefusedStreamFailsOnItsFirstPull) {
    EXPECT_THROW(awaitTask(collectStream(refusedStream())), std::runtime_error);
}

} // namespace

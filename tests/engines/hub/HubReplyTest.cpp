#include "hub/HubReply.h"

#include "AwaitTask.h"
#include "hub/LoopbackHub.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <thread>

namespace {

using Answer = LoopbackHub::Answer;
using namespace std::chrono_literals;

struct BusyReaderCase {
    const char* name;
    std::string path;          // where the body is asked for
    std::string servedAt;      // where the Hub keeps it
    Answer answer;
    int requestsBeforeBusy;    // the reader is busy once this many requests went out (0: at once)
};

void PrintTo(const BusyReaderCase& busyCase, std::ostream* out) {
    *out << busyCase.name;
}

class BusyReader : public ::testing::TestWithParam<BusyReaderCase> {};

// A body that arrives while the reader is busy elsewhere waits in Qt, at most the read buffer's
// worth of it, and the transfer goes on once the reader takes it; a redirect changes nothing.
TEST_P(BusyReader, HoldsOneReadBufferAndGoesOn) {
    LoopbackHub hub;
    hub.put(GetParam().servedAt, GetParam().answer);
    QNetworkAccessManager network;
    const HubReply request(network, QUrl(QString::fromUtf8(hub.endpoint()) + GetParam().path.c_str()), 5s, {});
    QNetworkReply* reply = request.reply();

    // Long enough for a loopback server to send far more than the read buffer holds.
    const auto busy = [] { std::this_thread::sleep_for(300ms); };
    int requestsSent = 0;
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [&] {
        if (++requestsSent == GetParam().requestsBeforeBusy)
            busy();
    });
    if (GetParam().requestsBeforeBusy == 0)
        busy();

    constexpr qint64 kEnough = 8 * HubReply::kReadBufferSize;
    qint64 mostHeld = 0;
    qint64 taken = 0;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        mostHeld = std::max(mostHeld, reply->bytesAvailable());
        // Pieces that add up to the read buffer exactly: the last read of each round ends at its end.
        request.readArrived(HubReply::kReadBufferSize / 4, [&](const QByteArray& piece) {
            taken += piece.size();
            return taken < kEnough || (request.abortSoon(), false);
        });
    });
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 20s));

    EXPECT_GE(taken, kEnough) << "the transfer stalled";
    // A redirect's own small body counts against the first request it follows.
    EXPECT_LE(mostHeld, HubReply::kReadBufferSize + 1024);
}

const std::string kNoise = incompressible(64 << 10);
const std::string kLongBody = incompressible(16 * HubReply::kReadBufferSize);

INSTANTIATE_TEST_SUITE_P(
    HubReply, BusyReader,
    ::testing::Values(
        BusyReaderCase{"Endless", "/endless", "/endless", {.body = kNoise, .endless = true}, 0},
        BusyReaderCase{"LongWithALength", "/long", "/long", {200, kLongBody}, 0},
        BusyReaderCase{"EndlessBehindARedirect",
                       "/org/model/resolve/main/endless",
                       "/storage/org/model/endless",
                       {.body = kNoise, .endless = true},
                       2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

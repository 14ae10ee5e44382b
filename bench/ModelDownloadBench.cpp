// Downloads a 1 GiB model file from a loopback Hub and prints the throughput and the process's
// peak memory, which must stay far below the file's size: the body streams to disk.

#include "AwaitTask.h"
#include "HttpTestServer.h"
#include "hub/ModelDownloader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <thread>

namespace {

constexpr size_t kFileSize = size_t(1) << 30;
constexpr size_t kPieceSize = size_t(1) << 20;

// Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB. The value is a high-water mark
// that never falls, which is why main reads it once before the download and once after.
long peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// config.json, a one-file listing, and the file made up piece by piece, never held whole.
void serveBigModel(httplib::Server& server) {
    server.Get("/bench/model/raw/main/config.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"model_type":"qwen3"})", "application/json");
    });
    // The size listed here and the length of the body served below both come from kFileSize, so
    // they agree.
    server.Get("/api/models/bench/model/tree/main", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"([{"path":"model.safetensors","type":"file","size":)" +
                                 std::to_string(kFileSize) + "}]",
                             "application/json");
    });
    // The file's own address answers only with a redirect, so the downloader has to follow it to
    // reach the body.
    server.Get("/bench/model/resolve/main/model.safetensors",
               [](const httplib::Request&, httplib::Response& response) {
                   response.set_redirect("/storage/model.safetensors");
               });
    server.Get("/storage/model.safetensors", [](const httplib::Request&, httplib::Response& response) {
        // httplib calls the provider again until kFileSize bytes have been written, passing the
        // length still to send. Each call writes at most one 1 MiB piece, so the body takes 1024
        // calls. The offset can be ignored because every byte is the same.
        response.set_content_provider(kFileSize, "application/octet-stream",
                                      [](size_t, size_t length, httplib::DataSink& sink) {
                                          static const std::string piece(kPieceSize, 'w');
                                          return sink.write(piece.data(), std::min(length, kPieceSize));
                                      });
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    // Set before the downloader is created, so that the data folder resolves inside the temporary
    // directory, which is removed at exit.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());

    HttpTestServer hub;
    serveBigModel(hub.server());
    hub.start();
    qputenv("HF_ENDPOINT", hub.url().toString().toUtf8());

    // The server runs in this same process, so its memory, including the 1 MiB piece, counts
    // towards the peak as well.
    const long before = peakResidentMiB();
    QElapsedTimer clock;
    clock.start();
    const auto events =
        awaitTask(collectStream(ModelDownloader().download("bench/model")), std::chrono::minutes(10));
    const double seconds = clock.elapsed() / 1000.0;

    // The emptiness test comes first because last() needs at least one event. A stream that ends
    // in anything but the finished event makes the program return 1.
    const bool finished = !events.isEmpty() && events.last() == ModelDownloader::DownloadEvent::finished();
    // 1 GiB is 1024 MiB, so a download of 8 s prints 128 MiB/s.
    std::printf("model download: 1 GiB in %.2f s = %.0f MiB/s, %lld events, %s\n", seconds, 1024.0 / seconds,
                static_cast<long long>(events.size()),
                finished ? "finished"
                         : qUtf8Printable(events.isEmpty() ? QString("no event") : events.last().message));
    std::printf("peak resident memory: %ld MiB (%ld MiB before the download), %u cores\n", peakResidentMiB(),
                before, std::thread::hardware_concurrency());
    return finished ? 0 : 1;
}

#pragma once

#include "DescribedError.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QNetworkAccessManager;

// One file of a model repository fetched into place. The body streams into a temporary file
// beside the destination and never sits in memory whole; only a complete body with a success
// status replaces the destination, by a rename over it, so a good file already there survives
// every failure.
class FileDownload {
public:
    static constexpr std::chrono::milliseconds kProgressInterval{250};
    static constexpr std::chrono::milliseconds kIdleTimeout{60'000};

    struct Timing {
        std::chrono::milliseconds progressInterval = kProgressInterval;
        // A transfer that receives nothing for this long fails with the time-out message.
        std::chrono::milliseconds idleTimeout = kIdleTimeout;
    };

    // The disk (or the user's quota) had no room for the rest of a file.
    class DiskFull : public DescribedError {
    public:
        using DescribedError::DescribedError;
    };

    // Bytes of this file written so far, and the size the server announced (-1 when unknown).
    using ProgressHandler = std::function<void(qint64 written, qint64 expected)>;

    // Lets through the first report and then one per interval, measured from the last one let
    // through (on the monotonic clock).
    class Throttle {
    public:
        explicit Throttle(std::chrono::milliseconds interval)
            : m_interval(interval) {}
        bool pass(std::chrono::steady_clock::time_point now);

    private:
        std::chrono::milliseconds m_interval;
        std::optional<std::chrono::steady_clock::time_point> m_last;
    };

    // Fetches `source` to `destination`, whose parent folder must exist, calling onProgress on the
    // main thread as bytes arrive (throttled). Fails with DownloadError::httpError for an error
    // status, NetworkError for a transport failure (a stop included: the transfer is abandoned),
    // DiskFull when the disk has no room left, and DescribedError for another file-system failure
    // or a body longer than `sizeLimit` (the transfer is then abandoned). An existing folder at the
    // destination is replaced by the file. No partial file is ever left behind.
    static QCoro::Task<> run(std::shared_ptr<QNetworkAccessManager> network, QUrl source, QString destination,
                             std::optional<qint64> sizeLimit, ProgressHandler onProgress,
                             std::stop_token stop, Timing timing);
};

/*
 * Fetches the feed, compares its newest release with the running version and words the outcome as
 * one sentence. A failed request or an unreadable feed becomes such a sentence too, so the message
 * box shows success and failure alike.
 */
#include "UpdaterController.h"

#include "DescribedError.h"
#include "Flow.h"
#include "Logging.h"
#include "UpdateFeed.h"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace {

constexpr std::chrono::seconds kFeedTimeout{30};

QCoro::Task<> checkAndShow(QPointer<UpdaterController> updater) {
    const QString answer = co_await updater->check();
    auto* box = new QMessageBox(QMessageBox::Information, UpdaterController::tr("Check for Updates"), answer,
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

UpdaterController::UpdaterController(QUrl feed, QVersionNumber currentVersion, QObject* parent)
    : QObject(parent), m_feed(std::move(feed)), m_currentVersion(std::move(currentVersion)) {}

void UpdaterController::checkForUpdates() { launchDetached(checkAndShow(this), lcApp()); }

// A coroutine: it suspends while the request runs, leaving the event loop free, and resumes when
// the reply has finished.
QCoro::Task<QString> UpdaterController::check() {
    if (m_feed.isEmpty())
        co_return tr("This build of Tobrin has no update feed, so it cannot check for updates.");
    QNetworkRequest request(m_feed);
    // The limit is on silence, not on the whole transfer: it aborts after 30000 ms in which no
    // bytes arrive.
    request.setTransferTimeout(int(std::chrono::milliseconds(kFeedTimeout).count()));
    QNetworkReply* reply = m_network.get(request);
    co_await reply;
    reply->deleteLater();
    // Stays 0 when no HTTP answer came, as when the connection fails; the reason is then the
    // reply's own error text. A 404 reads "the server answered 404".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 400) {
        const QString reason = status >= 400 ? tr("the server answered %1").arg(status) : reply->errorString();
        co_return tr("Could not check for updates: %1.").arg(reason);
    }
    try {
        const std::optional<Release> newest = newestRelease(reply->readAll());
        // With 1.4.0 running, a feed that offers 1.5.0 is announced; one that offers 1.4.0, 1.3.0
        // or no release at all falls through to the last answer.
        if (newest && newest->version > m_currentVersion)
            co_return tr("Tobrin %1 is available (you have %2). Get it from %3")
                .arg(newest->version.toString(), m_currentVersion.toString(), newest->url.toString());
    } catch (const DescribedError& error) {
        co_return tr("Could not check for updates: %1").arg(error.description());
    }
    co_return tr("Tobrin %1 is the newest version.").arg(m_currentVersion.toString());
}

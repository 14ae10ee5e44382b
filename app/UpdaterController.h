#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <QVersionNumber>

#include <qcoro/qcorotask.h>

// "Check for Updates…": reads the update feed set at build time and tells whether a newer
// version exists. Without a feed it says so. Nothing is checked unless asked.
class UpdaterController : public QObject {
    Q_OBJECT
public:
    // feed empty: this build has none.
    UpdaterController(QUrl feed, QVersionNumber currentVersion, QObject* parent = nullptr);

    // Checks, then shows the answer over the active window.
    void checkForUpdates();
    // The answer as the user reads it.
    QCoro::Task<QString> check();

private:
    QUrl m_feed;
    QVersionNumber m_currentVersion;
    QNetworkAccessManager m_network;
};

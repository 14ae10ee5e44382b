#pragma once

#include <QLockFile>
#include <QObject>
#include <QUrl>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// Tobrin runs once per user and data folder, so that two processes never write over each other's
// files: the first holds a lock in the data folder and listens on a local socket that only its user
// can reach; a later launch hands it the file to open and ends. A lock or a socket left by a process
// that is gone is taken over; a socket whose owner still answers never is, even when the data
// folder (and the lock in it) was moved away or deleted under it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxRequestBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds kRequestTimeout{5000};
    // How long a later launch keeps trying while the running one starts up or shuts down.
    static constexpr std::chrono::milliseconds kHandOverTimeout{10000};

    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the folder: it runs the application. False when another
    // process does and has taken the request: it comes forward and imports the file (when not
    // empty). Throws DescribedError when the folder can be neither locked nor handed over.
    bool start(const QUrl& file);

    // The socket of the process that holds the data folder, for the user running this one.
    static QString serverName(const QString& dataFolder);

signals:
    // A later launch asks this process to come forward and import the file (when not empty).
    void activationRequested(const QUrl& file);

private:
    void listen();
    void receive(QLocalSocket* socket);
    enum class HandOver { Accepted, NobodyListens, NoAnswer };
    HandOver handOver(const QUrl& file, std::chrono::milliseconds timeout);

    QString m_dataFolder;
    QString m_serverName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};

/*
 * Gives the Ollama variables to the user's systemd sessions by two independent routes, a file for
 * later logins and systemctl calls for the current one. Both loop over the same table, so a new
 * entry there reaches both, though a file already on disk keeps its old content.
 */
#include "ollama/OllamaEnvironment.h"

#include "ChildProcess.h"
#include "DescribedError.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

QString ollamaEnvironmentFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/environment.d/com.brimlake.ollama-env.conf");
}

void installOllamaEnvironmentFile() {
    const QString path = ollamaEnvironmentFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw DescribedError(QStringLiteral("Could not create the folder %1.").arg(folder));
    QByteArray text;
    for (const auto& [name, value] : kOllamaEnvironment)
        text += QByteArray(name) + '=' + value + '\n';
    QSaveFile file(path);
    // The steps run in order and stop at the first failure, so errorString() tells of that one.
    // Until commit() succeeds, a file already at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw DescribedError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

QCoro::Task<> setUpOllamaEnvironment(std::chrono::milliseconds systemctlWait) {
    if (!QFileInfo::exists(ollamaEnvironmentFilePath())) {
        try {
            installOllamaEnvironmentFile();
        } catch (const DescribedError&) {
            // The variables are set for this session all the same.
        }
    }
    for (const auto& [name, value] : kOllamaEnvironment) {
        // A stop request cannot be withdrawn, so each variable gets its own source and timer: with
        // the default wait, two stuck calls take about 20 seconds, not 10.
        std::stop_source giveUp;
        QTimer wait;
        wait.setSingleShot(true);
        QObject::connect(&wait, &QTimer::timeout, [&giveUp] { giveUp.request_stop(); });
        wait.start(systemctlWait);
        co_await runChildProcess(QStringLiteral("systemctl"),
                                 {QStringLiteral("--user"), QStringLiteral("set-environment"),
                                  QLatin1StringView(name) + u'=' + QLatin1StringView(value)},
                                 {}, giveUp.get_token());
    }
}

#include "ollama/OllamaEnvironment.h"

#include "DescribedError.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A session without a user service manager could leave systemctl waiting; launch goes on.
constexpr int kSystemctlWaitMs = 10'000;

} // namespace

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
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw DescribedError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

void applyOllamaEnvironment() {
    for (const auto& [name, value] : kOllamaEnvironment) {
        QProcess systemctl;
        systemctl.setStandardOutputFile(QProcess::nullDevice());
        systemctl.setStandardErrorFile(QProcess::nullDevice());
        systemctl.start(QStringLiteral("systemctl"),
                        {QStringLiteral("--user"), QStringLiteral("set-environment"),
                         QLatin1StringView(name) + u'=' + QLatin1StringView(value)});
        if (!systemctl.waitForStarted())
            continue;
        if (!systemctl.waitForFinished(kSystemctlWaitMs))
            systemctl.kill();
        systemctl.waitForFinished();
    }
}

void setUpOllamaEnvironment() {
    if (!QFileInfo::exists(ollamaEnvironmentFilePath())) {
        try {
            installOllamaEnvironmentFile();
        } catch (const DescribedError&) {
            // The variables are set for this session all the same.
        }
    }
    applyOllamaEnvironment();
}

/*
 * Runs the external converter and turns its outcome into nothing, a message or an exception. The
 * program is looked up anew for each run, so a changed setting applies to the next one.
 */
#include "DocumentConverter.h"

#include "ChildProcess.h"
#include "DescribedError.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStringDecoder>

namespace DocumentConverter {

QString programPath() {
    const QString configured = QSettings().value(QLatin1String(kPathSetting)).toString();
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tobrin-convert"));
}

QCoro::Task<std::optional<QString>> run(QStringList arguments) {
    const QString program = programPath();
    const ChildProcessRun outcome = co_await runChildProcess(program, arguments);
    if (!outcome.started)
        throw DescribedError(QCoreApplication::translate("DocumentConverter",
                                                         "Could not start the document converter “%1”: %2")
                                 .arg(QDir::toNativeSeparators(program), outcome.startError));
    if (outcome.succeeded)
        co_return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error too, instead of being held
    // back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString message = decoder.decode(outcome.errorOutput);
    if (decoder.hasError())
        co_return QStringLiteral("Unknown error");
    // A converter killed from outside says nothing: then how it ended is the reason.
    if (message.trimmed().isEmpty())
        co_return outcome.errorText(QCoreApplication::translate("DocumentConverter", "The document converter"));
    // Trimming above only served the test for emptiness; the message keeps its line breaks and
    // spaces.
    co_return message;
}

} // namespace DocumentConverter

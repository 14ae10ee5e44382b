#include "SystemTranslationService.h"

#include "DescribedError.h"

#include <QFuture>
#include <QProcess>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>

namespace {

struct ApertiumRun {
    bool started = false;
    bool stopped = false;
    bool succeeded = false;
    QString startError;
    QByteArray output;
    QString errorText; // what Apertium wrote to standard error, or how it ended
};

QCoro::Task<ApertiumRun> runApertium(QString program, QStringList arguments, QByteArray input,
                                     std::stop_token stop) {
    ApertiumRun run;
    if (stop.stop_requested()) {
        run.stopped = true;
        co_return run;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // QCoro's start() would wait out its whole timeout for a program that cannot start.
    const QFuture<void> started = QtFuture::connect(&process, &QProcess::started);
    const QFuture<QProcess::ProcessError> failed = QtFuture::connect(&process, &QProcess::errorOccurred);
    process.start();
    co_await QtFuture::whenAny(started, failed);
    if (!started.isFinished()) {
        run.startError = process.errorString();
        co_return run;
    }
    run.started = true;
    // Queued, so that a stop requested from any thread kills the child on the main thread.
    std::stop_callback kill(stop, [&process] {
        QMetaObject::invokeMethod(
            &process, [&process] { process.kill(); }, Qt::QueuedConnection);
    });
    process.write(input);
    process.closeWriteChannel();
    co_await qCoro(process).waitForFinished(-1);

    run.stopped = stop.stop_requested();
    run.output = process.readAllStandardOutput();
    run.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.errorText = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (run.errorText.isEmpty()) {
        run.errorText = process.exitStatus() == QProcess::NormalExit
                            ? QStringLiteral("Apertium stopped with exit code %1.").arg(process.exitCode())
                            : QStringLiteral("Apertium crashed.");
    }
    co_return run;
}

} // namespace

SystemTranslationService::SystemTranslationService(QString program) : m_program(std::move(program)) {}

QCoro::Task<PairAvailability> SystemTranslationService::availability(QString source,
                                                                     QString target) const {
    const ApertiumRun run = co_await runApertium(m_program, {QStringLiteral("-l")}, {}, {});
    if (run.started && !run.succeeded)
        throw DescribedError(run.errorText);
    QStringList modes;
    for (const QString& line : QString::fromUtf8(run.output).split(u'\n'))
        if (const QString mode = line.trimmed(); !mode.isEmpty())
            modes.append(mode);
    co_return SystemTranslationPairs::availability(source, target, modes);
}

QCoro::Task<QString> SystemTranslationService::translate(QString mode, QString text,
                                                         std::stop_token stop) const {
    const QString program = m_program;
    const ApertiumRun run = co_await runApertium(program, {QStringLiteral("-u"), mode},
                                                 text.toUtf8(), std::move(stop));
    if (run.stopped && !run.succeeded)
        co_return QString();
    if (!run.started)
        throw DescribedError(QStringLiteral("Could not start %1: %2").arg(program, run.startError));
    if (!run.succeeded)
        throw DescribedError(run.errorText);
    co_return QString::fromUtf8(run.output);
}

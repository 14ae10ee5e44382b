#include "ChildProcess.h"

#include <QCoreApplication>
#include <QFuture>
#include <QProcess>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoroprocess.h>

#include <cstring>

QString ChildProcessRun::errorText(const QString& programName) const {
    const QString text = QString::fromUtf8(errorOutput).trimmed();
    if (!text.isEmpty())
        return text;
    // After a crash the exit code is the number of the signal that ended the child.
    return crashed ? QCoreApplication::translate("ChildProcess", "%1 was stopped by signal %2 (%3).")
                         .arg(programName)
                         .arg(exitCode)
                         .arg(QString::fromLocal8Bit(::strsignal(exitCode)))
                   : QCoreApplication::translate("ChildProcess", "%1 stopped with exit code %2.")
                         .arg(programName)
                         .arg(exitCode);
}

QCoro::Task<ChildProcessRun> runChildProcess(QString program, QStringList arguments, QByteArray input,
                                             std::stop_token stop, QProcessEnvironment environment) {
    ChildProcessRun run;
    if (stop.stop_requested()) {
        run.stopped = true;
        co_return run;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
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
    run.errorOutput = process.readAllStandardError();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.succeeded = !run.crashed && run.exitCode == 0;
    co_return run;
}

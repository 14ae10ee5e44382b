#include "SystemTranslationService.h"

#include "ChildProcess.h"
#include "DescribedError.h"

#include <QCoreApplication>

namespace {

const QString kApertium = QStringLiteral("Apertium");

// Apertium's stages abort under a locale that is not generated on the machine, yet its pipeline
// still exits 0, with no output. The C library has C.UTF-8 built in, whatever the user's locale.
QProcessEnvironment apertiumEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

} // namespace

SystemTranslationService::SystemTranslationService(QString program) : m_program(std::move(program)) {}

QCoro::Task<PairAvailability> SystemTranslationService::availability(QString source,
                                                                     QString target) const {
    const ChildProcessRun run =
        co_await runChildProcess(m_program, {QStringLiteral("-l")}, {}, {}, apertiumEnvironment());
    if (run.started && !run.succeeded)
        throw DescribedError(run.errorText(kApertium));
    QStringList modes;
    for (const QString& line : QString::fromUtf8(run.output).split(u'\n'))
        if (const QString mode = line.trimmed(); !mode.isEmpty())
            modes.append(mode);
    co_return SystemTranslationPairs::availability(source, target, modes);
}

QCoro::Task<QString> SystemTranslationService::translate(QString mode, QString text,
                                                         std::stop_token stop) const {
    const QString program = m_program;
    const ChildProcessRun run = co_await runChildProcess(program, {QStringLiteral("-u"), mode}, text.toUtf8(),
                                                         std::move(stop), apertiumEnvironment());
    if (run.stopped && !run.succeeded)
        co_return QString();
    if (!run.started)
        throw DescribedError(QStringLiteral("Could not start %1: %2").arg(program, run.startError));
    if (!run.succeeded)
        throw DescribedError(run.errorText(kApertium));
    const QString translation = QString::fromUtf8(run.output);
    // An aborted stage can still end the pipeline with exit code 0: nothing out is a failure too.
    if (translation.trimmed().isEmpty() && !text.trimmed().isEmpty()) {
        const QString said = QString::fromUtf8(run.errorOutput).trimmed();
        const QString message =
            QCoreApplication::translate("SystemTranslationService", "System Translation returned no text.");
        throw DescribedError(said.isEmpty() ? message : message + QStringLiteral("\n\n") + said);
    }
    co_return translation;
}

#include "SystemTranslationService.h"

#include "ChildProcess.h"
#include "DescribedError.h"

namespace {

const QString kApertium = QStringLiteral("Apertium");

} // namespace

SystemTranslationService::SystemTranslationService(QString program) : m_program(std::move(program)) {}

QCoro::Task<PairAvailability> SystemTranslationService::availability(QString source,
                                                                     QString target) const {
    const ChildProcessRun run = co_await runChildProcess(m_program, {QStringLiteral("-l")});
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
    const ChildProcessRun run =
        co_await runChildProcess(program, {QStringLiteral("-u"), mode}, text.toUtf8(), std::move(stop));
    if (run.stopped && !run.succeeded)
        co_return QString();
    if (!run.started)
        throw DescribedError(QStringLiteral("Could not start %1: %2").arg(program, run.startError));
    if (!run.succeeded)
        throw DescribedError(run.errorText(kApertium));
    co_return QString::fromUtf8(run.output);
}

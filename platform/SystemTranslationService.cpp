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

qsizetype leadingSpaces(QStringView line) {
    qsizetype count = 0;
    while (count < line.size() && line[count] == u' ')
        ++count;
    return count;
}

// The longest run of spaces with other characters on both sides.
qsizetype longestInnerRun(QStringView line) {
    qsizetype longest = 0;
    for (qsizetype i = leadingSpaces(line); i < line.size();) {
        const qsizetype run = leadingSpaces(line.sliced(i));
        if (run > 0 && i + run < line.size())
            longest = std::max(longest, run);
        i += std::max(run, qsizetype(1));
    }
    return longest;
}

// A translated line with no more indent than its source line, and no inner run of spaces longer
// than `runLimit`.
QString tidyLine(QStringView line, qsizetype sourceIndent, qsizetype runLimit) {
    const qsizetype indent = leadingSpaces(line);
    QString tidy(std::min(indent, sourceIndent), u' ');
    for (qsizetype i = indent; i < line.size();) {
        const qsizetype run = leadingSpaces(line.sliced(i));
        if (run == 0) {
            tidy += line[i++];
            continue;
        }
        const bool inner = i + run < line.size();
        tidy += QString(inner ? std::min(run, runLimit) : run, u' ');
        i += run;
    }
    return tidy;
}

// A word Apertium drops (a subject pronoun, an auxiliary) leaves its space behind: a paragraph
// then starts with a space, or two words stand two spaces apart. Apertium keeps every line feed, so
// each translated line is mended against its source line: no indent beyond the source's, and no
// inner run of spaces longer than the longest its source paragraph holds. Lines that do not pair
// up are left alone.
QString tidySpacing(const QString& source, const QString& translation) {
    const QStringList sourceLines = source.split(u'\n');
    QStringList lines = translation.split(u'\n');
    if (lines.size() != sourceLines.size())
        return translation;
    for (qsizetype start = 0; start < lines.size();) {
        qsizetype end = start;
        qsizetype runLimit = 1;
        while (end < lines.size() && !sourceLines[end].trimmed().isEmpty())
            runLimit = std::max(runLimit, longestInnerRun(sourceLines[end++]));
        for (qsizetype k = start; k < end; ++k)
            lines[k] = tidyLine(lines[k], leadingSpaces(sourceLines[k]), runLimit);
        start = std::max(end, start + 1);
    }
    return lines.join(u'\n');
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
    co_return tidySpacing(text, translation);
}

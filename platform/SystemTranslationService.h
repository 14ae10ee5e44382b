#pragma once

#include "SystemTranslationPairs.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <stop_token>

// The system translation service: Apertium, run as a child process per call. A cheap value; its
// calls copy what they need, so it may die while they run. Main thread only.
class SystemTranslationService {
public:
    // The program is "apertium" from PATH; tests put a scripted stand-in in its place.
    explicit SystemTranslationService(QString program = QStringLiteral("apertium"));

    // Runs `apertium -l`. Apertium missing means no pair is installed; fails only when Apertium
    // runs but cannot list its modes.
    QCoro::Task<PairAvailability> availability(QString source, QString target) const;

    // Runs `apertium -u mode` with the text on standard input, under a locale that exists whatever
    // the user's, and mends the spaces Apertium leaves. Fails with Apertium's own error text, and
    // when a text comes back as nothing. A stop kills the child and returns "" at once: the caller
    // tests its token after the await.
    QCoro::Task<QString> translate(QString mode, QString text, std::stop_token stop) const;

private:
    QString m_program;
};

#pragma once

#include "SystemTranslationConfiguration.h"
#include "SystemTranslationService.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <stop_token>

// One translation run's session with the system translation service for one language pair.
// Main thread only; keep the session alive until each awaited call returns.
class SystemTranslationSession {
public:
    explicit SystemTranslationSession(SystemTranslationConfiguration configuration,
                                      SystemTranslationService service = SystemTranslationService());

    const SystemTranslationConfiguration& configuration() const { return m_configuration; }

    // Makes sure the pair's language data is installed. Fails with a message that names the
    // Debian package to install when it is not, or that the pair cannot be translated at all.
    QCoro::Task<> prepare();

    // Translates one text whole, preparing first when that has not been done. Fails with
    // Apertium's own error text. A stop ends the call at once with "".
    QCoro::Task<QString> translate(QString text, std::stop_token stop = {});

private:
    SystemTranslationConfiguration m_configuration;
    SystemTranslationService m_service;
    QString m_mode; // set by a successful prepare
};

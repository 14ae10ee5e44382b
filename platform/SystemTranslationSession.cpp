/*
 * Translates texts for one language pair by asking the service for the pair's mode once and
 * reusing it for each text. translate calls prepare by itself while no mode is known.
 */
#include "SystemTranslationSession.h"

#include "DescribedError.h"

SystemTranslationSession::SystemTranslationSession(SystemTranslationConfiguration configuration,
                                                   SystemTranslationService service)
    : m_configuration(std::move(configuration)), m_service(std::move(service)) {}

QCoro::Task<> SystemTranslationSession::prepare() {
    const PairAvailability pair =
        co_await m_service.availability(m_configuration.source, m_configuration.target);
    switch (pair.status) {
    case PairStatus::installed:
        // A non-empty mode marks the session as prepared. A failed first prepare leaves it empty,
        // so the next translate asks the service again.
        m_mode = pair.mode;
        co_return;
    case PairStatus::supported:
        throw DescribedError(
            QStringLiteral("The language data for %1 \u2192 %2 is not installed. Install the package "
                           "%3 (sudo apt-get install %3), then translate again.")
                .arg(m_configuration.source, m_configuration.target, pair.package));
    case PairStatus::unsupported:
        break;
    }
    throw DescribedError(QStringLiteral("System Translation cannot translate from %1 to %2.")
                             .arg(m_configuration.source, m_configuration.target));
}

QCoro::Task<QString> SystemTranslationSession::translate(QString text, std::stop_token stop) {
    // A prepare that fails throws from here, before the text reaches the service.
    if (m_mode.isEmpty())
        co_await prepare();
    co_return co_await m_service.translate(m_mode, std::move(text), std::move(stop));
}

#include "system/AppleTranslationEngine.h"

#include "DescribedError.h"
#include "Logging.h"

#include <QPointer>

AppleTranslationEngine::AppleTranslationEngine(SystemTranslationService service, QObject* parent)
    : QObject(parent), m_service(std::move(service)) {}

void AppleTranslationEngine::setConfiguration(
    const std::optional<SystemTranslationConfiguration>& configuration) {
    m_configuration = configuration;
}

QCoro::Task<> AppleTranslationEngine::checkPairAvailability(QString source, QString target) {
    QPointer<AppleTranslationEngine> self(this);
    const quint64 check = ++m_latestCheck;
    std::optional<PairStatus> status;
    try {
        status = (co_await m_service.availability(source, target)).status;
    } catch (...) {
        qCWarning(lcAppleTranslation, "Availability check failed: %s",
                  qUtf8Printable(describeError(std::current_exception())));
    }
    // A check started later has the newer answer, whichever finishes first.
    if (!self || check != self->m_latestCheck)
        co_return;
    self->m_currentPairAvailable = status == PairStatus::installed || status == PairStatus::supported;
    if (status == PairStatus::unsupported)
        qCInfo(lcAppleTranslation, "Pair unsupported: %s \u2192 %s", qUtf8Printable(source),
               qUtf8Printable(target));
}

void AppleTranslationEngine::prepareTranslation(const QString& source, const QString& target) {
    m_triggerCount = m_triggerCount + 1;
    m_configuration = SystemTranslationConfiguration{source, target};
}

#pragma once

#include "SystemTranslationConfiguration.h"
#include "SystemTranslationService.h"

#include <QObject>
#include <QProperty>

#include <qcoro/qcorotask.h>

#include <optional>

// The state the application shares about the system translation service: whether the current
// pair can be translated, and the configuration that asks the main window for a run. Lives on the
// main thread; an unchanged value is not announced.
class AppleTranslationEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool currentPairAvailable READ currentPairAvailable NOTIFY currentPairAvailableChanged
                   BINDABLE bindableCurrentPairAvailable)
    Q_PROPERTY(std::optional<SystemTranslationConfiguration> configuration READ configuration WRITE
                   setConfiguration NOTIFY configurationChanged BINDABLE bindableConfiguration)
    Q_PROPERTY(qint64 triggerCount READ triggerCount NOTIFY triggerCountChanged BINDABLE
                   bindableTriggerCount)

public:
    explicit AppleTranslationEngine(SystemTranslationService service = SystemTranslationService(),
                                    QObject* parent = nullptr);

    // Whether the service can translate the pair of the latest check, now or once its package
    // is installed.
    bool currentPairAvailable() const { return m_currentPairAvailable; }
    QBindable<bool> bindableCurrentPairAvailable() { return &m_currentPairAvailable; }

    // Present while a run is wanted; clearing it ends or cancels the run.
    std::optional<SystemTranslationConfiguration> configuration() const { return m_configuration; }
    void setConfiguration(const std::optional<SystemTranslationConfiguration>& configuration);
    QBindable<std::optional<SystemTranslationConfiguration>> bindableConfiguration() {
        return &m_configuration;
    }

    // Counts the runs started, so that the same configuration twice still starts two runs.
    qint64 triggerCount() const { return m_triggerCount; }
    QBindable<qint64> bindableTriggerCount() { return &m_triggerCount; }

    // The service that runs open their sessions on.
    const SystemTranslationService& service() const { return m_service; }

    // Asks the service about the pair (codes of the language table) and sets currentPairAvailable.
    // Never fails. When checks overlap, only the latest one started sets the value.
    QCoro::Task<> checkPairAvailability(QString source, QString target);

    // Starts a run for the pair.
    void prepareTranslation(const QString& source, const QString& target);

signals:
    void currentPairAvailableChanged();
    void configurationChanged();
    void triggerCountChanged();

private:
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppleTranslationEngine, bool, m_currentPairAvailable, false,
                                         &AppleTranslationEngine::currentPairAvailableChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppleTranslationEngine, std::optional<SystemTranslationConfiguration>,
                               m_configuration, &AppleTranslationEngine::configurationChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(AppleTranslationEngine, qint64, m_triggerCount, 0,
                                         &AppleTranslationEngine::triggerCountChanged)

    SystemTranslationService m_service;
    quint64 m_latestCheck = 0;
};

#pragma once

#include "Flow.h"
#include "SystemTranslationConfiguration.h"
#include "SystemTranslationService.h"

#include <QObject>

#include <qcoro/qcorotask.h>

class TranslatorViewModel;

// Translates with the system service whenever the view model asks its engine for a run (a new
// trigger count or configuration): prepares the session, cuts the source into chunks, protects
// the pair's glossary terms, translates the chunks one after another and writes the growing
// translation and the progress into the view model: into the target, or in compare mode into the
// system service's column. One run at a time: a new request or a cleared
// configuration cancels the run in progress, whose late result is then dropped. Lives with its
// window; destroying it cancels the run.
class AppleTranslationRun : public QObject {
    Q_OBJECT
public:
    explicit AppleTranslationRun(TranslatorViewModel* vm, QObject* parent = nullptr);
    ~AppleTranslationRun() override;

private:
    void requestChanged();
    void startIfRequested();
    QCoro::Task<> run(FlowHandle flow, SystemTranslationConfiguration configuration);

    TranslatorViewModel* m_vm;
    SystemTranslationService m_service;
    FlowHandle m_flow;
    bool m_startQueued = false;
};

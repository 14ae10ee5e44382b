// Edits of the open history entry's target are written back after a pause.
#include "TranslatorViewModel.h"

#include "DescribedError.h"
#include "HistoryStore.h"
#include "Logging.h"

#include <QDateTime>
#include <QPointer>

void TranslatorViewModel::editTargetText(const QString& text) {
    if (isStreamingIntoTarget())
        return;
    setTargetText(text);
    scheduleAutoSave();
}

void TranslatorViewModel::scheduleAutoSave() {
    if (!currentEntryId())
        return;
    if (m_autoSaveTask)
        m_autoSaveTask->cancel();
    setSaveStatus(SaveStatus::idle());
    m_pendingAutoSave = PendingAutoSave{*currentEntryId(), targetText()};
    m_autoSaveTask = Flow::create();
    launchDetached(autoSave(m_autoSaveTask), lcApp());
}

QCoro::Task<> TranslatorViewModel::autoSave(FlowHandle flow) {
    QPointer<TranslatorViewModel> self(this);
    setSaveStatus(SaveStatus::idle());
    co_await sleepFor(m_timings.autoSaveDelay, flow->token());
    if (!self || flow->isCancelled())
        co_return;
    writePendingAutoSave();
}

void TranslatorViewModel::writePendingAutoSave() {
    if (m_autoSaveTask) {
        m_autoSaveTask->cancel();
        m_autoSaveTask.reset();
    }
    if (!m_pendingAutoSave)
        return;
    const PendingAutoSave save = *std::exchange(m_pendingAutoSave, std::nullopt);
    setSaveStatus(SaveStatus::saving());
    try {
        if (!m_history->updateTarget(save.entryId, save.text))
            throw DescribedError(tr("Not saved: this translation is no longer in the history."));
        setSaveStatus(SaveStatus::saved(QDateTime::currentDateTime()));
    } catch (...) {
        setSaveStatus(SaveStatus::error(describeError(std::current_exception())));
    }
}

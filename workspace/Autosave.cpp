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
    // A save that keeps failing says so until one succeeds.
    if (!hasFailedAutoSave())
        setSaveStatus(SaveStatus::idle());
    m_pendingAutoSaves.insert(*currentEntryId(), targetText());
    startAutoSave(m_timings.autoSaveDelay);
}

bool TranslatorViewModel::hasFailedAutoSave() const {
    return !m_pendingAutoSaves.isEmpty() && saveStatus().is(SaveStatus::Kind::Error);
}

void TranslatorViewModel::startAutoSave(std::chrono::milliseconds delay) {
    if (m_autoSaveTask)
        m_autoSaveTask->cancel();
    m_autoSaveTask = Flow::create();
    launchDetached(autoSave(m_autoSaveTask, delay), lcApp());
}

QCoro::Task<> TranslatorViewModel::autoSave(FlowHandle flow, std::chrono::milliseconds delay) {
    QPointer<TranslatorViewModel> self(this);
    co_await sleepFor(delay, flow->token());
    if (!self || flow->isCancelled())
        co_return;
    flushAutoSaves();
}

void TranslatorViewModel::flushAutoSaves() {
    writePendingAutoSaves();
    if (!m_pendingAutoSaves.isEmpty())
        startAutoSave(m_timings.autoSaveRetryInterval);
}

void TranslatorViewModel::writePendingAutoSaves() {
    if (m_autoSaveTask) {
        m_autoSaveTask->cancel();
        m_autoSaveTask.reset();
    }
    if (m_pendingAutoSaves.isEmpty())
        return;
    setSaveStatus(SaveStatus::saving());
    std::optional<QString> failure;
    const QMap<QString, QString> pending = std::exchange(m_pendingAutoSaves, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        try {
            if (m_history->updateTarget(it.key(), it.value()))
                continue;
            // The entry was deleted and closed: nothing is left to save into.
            if (it.key() != currentEntryId()) {
                qCWarning(lcApp, "Not saved: the history entry %s is gone", qUtf8Printable(it.key()));
                continue;
            }
            throw DescribedError(tr("Not saved: this translation is no longer in the history."));
        } catch (...) {
            m_pendingAutoSaves.insert(it.key(), it.value());
            failure = describeError(std::current_exception());
        }
    }
    setSaveStatus(failure ? SaveStatus::error(*failure) : SaveStatus::saved(QDateTime::currentDateTime()));
}

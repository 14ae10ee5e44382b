// Edits of the open history entry's target are written back after a pause.
#include "TranslatorViewModel.h"

#include "DescribedError.h"
#include "HistoryStore.h"
#include "Logging.h"

#include <QDateTime>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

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
    // A failed text being tried again is still not on disk.
    return (!m_pendingAutoSaves.isEmpty() || m_autoSaveWrite) && saveStatus().is(SaveStatus::Kind::Error);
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
    // An older text still on its way goes first: a newer one never ends under it.
    while (m_autoSaveWrite) {
        QFuture<QList<SavedTarget>> running = m_autoSaveWrite->saved;
        co_await running;
        if (!self)
            co_return;
        finishAutoSaveWrite();
        if (flow->isCancelled())
            co_return;
    }
    if (m_pendingAutoSaves.isEmpty())
        co_return;
    beginAutoSaveWrite();
    QFuture<QList<SavedTarget>> written = m_autoSaveWrite->saved;
    co_await written;
    if (!self)
        co_return;
    // Taken in even when a newer edit cancelled this flow meanwhile: its pause may be long.
    finishAutoSaveWrite();
    // What failed is tried again after a while; a newer edit has a flow of its own.
    if (!flow->isCancelled() && !m_pendingAutoSaves.isEmpty())
        startAutoSave(m_timings.autoSaveRetryInterval);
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
    if (m_autoSaveWrite) {
        m_autoSaveWrite->saved.waitForFinished();
        finishAutoSaveWrite();
    }
    if (m_pendingAutoSaves.isEmpty())
        return;
    beginAutoSaveWrite();
    m_autoSaveWrite->saved.waitForFinished();
    finishAutoSaveWrite();
}

void TranslatorViewModel::beginAutoSaveWrite() {
    QMap<QString, QString> texts = std::exchange(m_pendingAutoSaves, {});
    QList<HistoryStore::TargetUpdate> updates;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        updates.append(m_history->targetUpdate(it.key(), it.value()));
    // A retry leaves the failure shown until it succeeds; saves of entries no longer shown say nothing.
    if (currentEntryId() && texts.contains(*currentEntryId()) && !saveStatus().is(SaveStatus::Kind::Error))
        setSaveStatus(SaveStatus::saving());
    // Encoding, counting and syncing a long text take longer than a keystroke may.
    QFuture<QList<SavedTarget>> saved = QtConcurrent::run([updates = std::move(updates)] {
        QList<SavedTarget> results;
        for (const HistoryStore::TargetUpdate& update : updates) {
            SavedTarget result{update.id, std::nullopt, std::nullopt};
            try {
                result.manifest = HistoryStore::writeTarget(update);
            } catch (...) {
                result.failure = describeError(std::current_exception());
            }
            results.append(std::move(result));
        }
        return results;
    });
    m_autoSaveWrite = AutoSaveWrite{std::move(texts), std::move(saved)};
}

void TranslatorViewModel::finishAutoSaveWrite() {
    if (!m_autoSaveWrite || !m_autoSaveWrite->saved.isFinished())
        return;
    const AutoSaveWrite write = *std::exchange(m_autoSaveWrite, std::nullopt);
    const std::optional<QString> open = currentEntryId();
    std::optional<QString> failure;
    for (const SavedTarget& saved : write.saved.result()) {
        if (saved.manifest) {
            m_history->targetWritten(*saved.manifest);
            continue;
        }
        std::optional<QString> why = saved.failure;
        if (!why) {
            // The entry was deleted and closed: nothing is left to save into.
            if (saved.entryId != open) {
                qCWarning(lcApp, "Not saved: the history entry %s is gone", qUtf8Printable(saved.entryId));
                continue;
            }
            why = tr("Not saved: this translation is no longer in the history.");
        }
        if (!m_pendingAutoSaves.contains(saved.entryId))
            m_pendingAutoSaves.insert(saved.entryId, write.texts.value(saved.entryId));
        failure = why;
    }
    if (failure) {
        setSaveStatus(SaveStatus::error(*failure));
        return;
    }
    // An edit made meanwhile, or another entry opened, has set the status already.
    if (!saveStatus().is(SaveStatus::Kind::Saving) && !saveStatus().is(SaveStatus::Kind::Error))
        return;
    const bool shownIsSaved = open && write.texts.contains(*open) && !m_pendingAutoSaves.contains(*open);
    setSaveStatus(shownIsSaved ? SaveStatus::saved(QDateTime::currentDateTime()) : SaveStatus::idle());
}

std::optional<QString> TranslatorViewModel::unsavedTarget(const QString& entryId) const {
    if (const auto pending = m_pendingAutoSaves.constFind(entryId); pending != m_pendingAutoSaves.cend())
        return *pending;
    if (m_autoSaveWrite && m_autoSaveWrite->texts.contains(entryId))
        return m_autoSaveWrite->texts.value(entryId);
    return std::nullopt;
}

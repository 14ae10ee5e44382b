/*
 * Wraps each task in a detached coroutine that lists the file's name, awaits the task and takes
 * the name off again, whether it succeeded or failed.
 */
#include "DocumentTasks.h"

#include "DescribedError.h"
#include "Logging.h"
#include "TranslatorViewModel.h"

#include <QPointer>

DocumentTasks::DocumentTasks(TranslatorViewModel* vm, QObject* parent)
    : QObject(parent)
    , m_vm(vm) {}

void DocumentTasks::follow(const QString& fileName, QCoro::Task<> task) {
    launchDetached(track(fileName, std::move(task)), lcApp());
}

QCoro::Task<> DocumentTasks::track(QString fileName, QCoro::Task<> task) {
    // Either object may be destroyed during the wait, so each is checked before its use
    // afterwards.
    const QPointer<DocumentTasks> self(this);
    const QPointer<TranslatorViewModel> vm(m_vm);
    m_running.append(fileName);
    emit runningChanged();
    std::optional<QString> failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (failure && vm)
        vm->setLastError(failure);
    if (!self)
        co_return;
    // Removes one occurrence only: a file imported twice stays listed until both tasks end.
    m_running.removeOne(fileName);
    emit runningChanged();
}

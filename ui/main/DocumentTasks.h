#pragma once

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

class TranslatorViewModel;

// Imports or exports under way, each named by its file. They run without holding up the window,
// side by side if need be; a failure goes to the view model's error, which the "Error" alert shows.
class DocumentTasks : public QObject {
    Q_OBJECT
public:
    DocumentTasks(TranslatorViewModel* vm, QObject* parent);

    // Follows the task, which has already started, until it ends.
    void follow(const QString& fileName, QCoro::Task<> task);
    // The names of the files being worked on, oldest first.
    const QStringList& running() const { return m_running; }

signals:
    void runningChanged();

private:
    QCoro::Task<> track(QString fileName, QCoro::Task<> task);

    TranslatorViewModel* m_vm;
    QStringList m_running;
};

#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (log-out, kill), SIGINT and SIGHUP, brought to the event loop: the handler only writes the
// signal's number into a socket pair, which a notifier reads on the main thread. Once one has come,
// the next of them ends the process at once, so a shutdown that hangs can still be stopped.
// One object at a time per process; its end restores the default handling.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signal);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};

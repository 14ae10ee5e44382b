#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <stop_token>

// How a child process ended.
struct ChildProcessRun {
    bool started = false;
    QString startError;   // why it could not start
    bool stopped = false; // the stop token killed it
    bool crashed = false;
    int exitCode = 0;     // after a crash, the signal that ended it
    bool succeeded = false; // a normal exit with code 0
    QByteArray output;
    QByteArray errorOutput;

    // Standard error as UTF-8 text, trimmed; when there is none, how the child ended.
    QString errorText(const QString& programName) const;
};

// Runs a program to its end on the main thread's event loop, never through a shell: each argument
// reaches the program as given. Input goes to its standard input, which is then closed; both
// outputs are read as they come, so a talkative child never stalls. A stop kills the child.
QCoro::Task<ChildProcessRun> runChildProcess(
    QString program, QStringList arguments, QByteArray input = {}, std::stop_token stop = {},
    QProcessEnvironment environment = QProcessEnvironment(QProcessEnvironment::InheritFromParent));

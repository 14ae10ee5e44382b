/*
 * Carries signals out of the handler, where little may be called, into the event loop through a
 * socket pair kept in file-level state. The handlers go in only after the pair and its notifier
 * exist, and come out before either goes.
 */
#include "TerminationSignals.h"

#include "Logging.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};
// [0] the handler writes, [1] the notifier reads.
int s_pair[2] = {-1, -1};

extern "C" void writeSignal(int signal) {
    // The handler may interrupt code that is about to read errno, and write() can change it.
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // Non-blocking: with the buffer full a signal is already waiting to be read, and one is enough.
    [[maybe_unused]] const ssize_t written = ::write(s_pair[0], &number, 1);
    errno = savedErrno;
}

void handleSignals(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    Q_ASSERT(s_pair[0] < 0);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s_pair) != 0) {
        qCWarning(lcApp) << "Termination signals end the process without saving:" << strerror(errno);
        return;
    }
    m_notifier = new QSocketNotifier(s_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    handleSignals(&writeSignal);
}

TerminationSignals::~TerminationSignals() {
    // No notifier means the socket pair was never made and no handler installed, so there is
    // nothing to undo.
    if (!m_notifier)
        return;
    // First, so that no handler writes to a closed descriptor.
    handleSignals(SIG_DFL);
    delete m_notifier;
    ::close(s_pair[0]);
    ::close(s_pair[1]);
    s_pair[0] = s_pair[1] = -1;
}

void TerminationSignals::readPending() {
    unsigned char number = 0;
    // Drains the socket, keeping the last number: 15 and then 2 waiting give one received(2).
    while (::read(s_pair[1], &number, 1) == 1) {
    }
    if (number == 0)
        return;
    // Before the emit, so that a second signal acts even while a slot is still busy.
    handleSignals(SIG_DFL);
    emit received(number);
}

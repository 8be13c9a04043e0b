#include "gkquitsignal.h"

#include "gkstartuplogging.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's write end, for the handler; -1 while no object listens.
volatile sig_atomic_t g_writeFd = -1;

const int kQuitSignals[] = { SIGTERM, SIGINT, SIGHUP };

void OnQuitSignal(int signo)
{
    const int savedErrno = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const char byte = char(signo);
        // A full pipe already holds a pending quit.
        const ssize_t written = ::write(fd, &byte, 1);
        Q_UNUSED(written)
    }
    errno = savedErrno;
}

const char* SignalName(int signo)
{
    switch (signo) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

// Whether the process was started with the signal ignored: nohup ignores
// SIGHUP so that the program outlives its terminal, a shell ignores SIGINT
// in the jobs it starts in the background. That choice is the starter's.
bool StartedIgnored(int signo)
{
    struct sigaction current {};
    return ::sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

GkQuitSignal::GkQuitSignal(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcStartup, "GkQuitSignal: no pipe for the quit signals: %s",
                  qUtf8Printable(qt_error_string(errno)));
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    g_writeFd = m_fds[1];
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : kQuitSignals) {
        if (signo != SIGTERM && StartedIgnored(signo))
            continue;
        if (::sigaction(signo, &action, nullptr) != 0) {
            qCWarning(lcStartup, "GkQuitSignal: cannot handle %s: %s", SignalName(signo),
                      qUtf8Printable(qt_error_string(errno)));
            continue;
        }
        m_handled.append(signo);
    }
    if (m_handled.isEmpty()) {
        g_writeFd = -1;
        return;
    }
    m_pNotifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &GkQuitSignal::OnSignal);
}

GkQuitSignal::~GkQuitSignal()
{
    for (int signo : qAsConst(m_handled))
        ::signal(signo, SIG_DFL);
    g_writeFd = -1;
    delete m_pNotifier;
    m_pNotifier = nullptr;
    // The write end first: a handler that read its number just before it
    // was cleared, on another thread, then fails on a closed descriptor
    // rather than writing into a pipe without a reader, whose SIGPIPE would
    // end the process.
    if (m_fds[1] >= 0)
        ::close(m_fds[1]);
    if (m_fds[0] >= 0)
        ::close(m_fds[0]);
}

void GkQuitSignal::OnSignal()
{
    char bytes[64];
    ssize_t count;
    QList<int> received;
    while ((count = ::read(m_fds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (!received.contains(int(bytes[i])))
                received.append(int(bytes[i]));
        }
    }
    for (int signo : qAsConst(received))
        qCWarning(lcStartup, "%s: quitting", SignalName(signo));
    QCoreApplication::quit();
}

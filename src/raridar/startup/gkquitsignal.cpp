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

void OnTerm(int)
{
    const int savedErrno = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a pending quit.
        const ssize_t written = ::write(fd, &byte, 1);
        Q_UNUSED(written)
    }
    errno = savedErrno;
}

} // namespace

GkQuitSignal::GkQuitSignal(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcStartup, "GkQuitSignal: no pipe for SIGTERM: %s", qUtf8Printable(qt_error_string(errno)));
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    g_writeFd = m_fds[1];
    struct sigaction action {};
    action.sa_handler = OnTerm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0) {
        qCWarning(lcStartup, "GkQuitSignal: cannot handle SIGTERM: %s", qUtf8Printable(qt_error_string(errno)));
        g_writeFd = -1;
        return;
    }
    m_pNotifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &GkQuitSignal::OnSignal);
}

GkQuitSignal::~GkQuitSignal()
{
    if (m_pNotifier)
        ::signal(SIGTERM, SIG_DFL);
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
    while (::read(m_fds[0], bytes, sizeof bytes) > 0) {
    }
    qCWarning(lcStartup, "SIGTERM: quitting");
    QCoreApplication::quit();
}

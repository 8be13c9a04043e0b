#pragma once

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

// The controller program gkcontroller, run as a child process. Its output is
// one line per event ("listening ...", "connected", "app-info {...}",
// "message {...}"), which the tests wait for and read. The test defines
// GK_CONTROLLER_PATH.
class GkControllerProcess
{
public:
    ~GkControllerProcess() { stop(); }

    // Where the controller runs decides where its socket lives: give it the
    // environment of the shells it is to meet.
    void setEnvironment(const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
    }

    // Listens on the name. With a user, the program runs as that user
    // through setpriv (as root).
    bool start(const QString& name, const QStringList& options = {},
               const QString& program = QStringLiteral(GK_CONTROLLER_PATH),
               const QString& user = QString())
    {
        m_lines.clear();
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_pending += m_process.readAllStandardOutput();
            int end;
            while ((end = m_pending.indexOf('\n')) >= 0) {
                m_lines.append(QString::fromUtf8(m_pending.left(end)));
                m_pending.remove(0, end + 1);
            }
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList arguments = QStringList{name} + options;
        if (!user.isEmpty()) {
            m_process.start(QStringLiteral("setpriv"),
                            QStringList{"--reuid=" + user, "--regid=nogroup", "--clear-groups",
                                        program}
                                + arguments);
        } else {
            m_process.start(program, arguments);
        }
        return m_process.waitForStarted(5000) && waitFor(QStringLiteral("listening"), 1, 5000);
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_process.disconnect();
    }

    // Written at once, so that a caller may block on another process next.
    void command(const QString& line)
    {
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten(5000);
    }

    bool signal(int signo) { return ::kill(pid_t(m_process.processId()), signo) == 0; }

    QStringList lines(const QString& kind) const
    {
        QStringList found;
        for (const QString& line : m_lines) {
            if (line == kind || line.startsWith(kind + QLatin1Char(' ')))
                found.append(line);
        }
        return found;
    }

    QList<QJsonObject> bodies(const QString& kind) const
    {
        QList<QJsonObject> found;
        for (const QString& line : lines(kind))
            found.append(QJsonDocument::fromJson(line.mid(kind.size() + 1).toUtf8()).object());
        return found;
    }

    bool waitFor(const QString& kind, int count, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (lines(kind).size() < count && !deadline.hasExpired())
            QTest::qWait(10);
        return lines(kind).size() >= count;
    }

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

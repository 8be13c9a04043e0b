#pragma once

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QtTest>

// The controller program gkcontroller, run as a child process. Its output is
// one line per event ("listening ...", "connected", "app-info {...}",
// "message {...}"), which the tests wait for and read.
class GkControllerProcess
{
public:
    explicit GkControllerProcess(const QString& program) : m_program(program) {}
    ~GkControllerProcess() { stop(); }

    // Listens on the name; the environment decides where the socket lives.
    bool start(const QString& name, const QProcessEnvironment& environment,
               const QStringList& options = {})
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
        m_process.setProcessEnvironment(environment);
        m_process.start(m_program, QStringList{name} + options);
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
    QString m_program;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

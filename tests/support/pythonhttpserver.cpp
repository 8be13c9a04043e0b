/*
 * Starts a Python 3 HTTP server as a child process on a port the system chooses, reads that port
 * back from the server's startup output, and counts requests by scanning its log. Start and
 * StartKeepAlive only build the argument list, and Launch finds the interpreter, starts it and
 * reads until a port appears. Output gathered while starting stays in m_log, so Requests appends
 * later output and counts over the whole log.
 */
#include "pythonhttpserver.h"

#include <QRegularExpression>
#include <QStandardPaths>

PythonHttpServer::PythonHttpServer()
{
    // Merged channels bring the startup line and the request log lines through the same readAll.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

PythonHttpServer::~PythonHttpServer()
{
    // Waits after the kill so the child is reaped before the QProcess goes away.
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool PythonHttpServer::Start(const QString& folder)
{
    // Port 0 lets the system pick a free port, which Launch then reads back.
    return Launch({ QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
                    QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                    folder });
}

bool PythonHttpServer::StartKeepAlive(const QString& script, const QString& folder, const QStringList& cuts)
{
    QStringList arguments{ script, QStringLiteral("--directory"), folder };
    for (const QString& cut : cuts)
        arguments << QStringLiteral("--cut") << cut;
    return Launch(arguments);
}

int PythonHttpServer::Requests(const QByteArray& path)
{
    m_log += m_process.readAll();
    // With path "/a", this counts each request line holding "GET /a HTTP but not one for "/a/b".
    return m_log.count("\"GET " + path + " HTTP");
}

bool PythonHttpServer::Launch(const QStringList& arguments)
{
    // Debian's own interpreter first: a version manager's wrapper on the
    // PATH can take a second to start.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), { QStringLiteral("/usr/bin") });
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return false;
    // -u turns off Python's output buffering, so the port line arrives at once.
    m_process.start(python, QStringList{ QStringLiteral("-u") } + arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    const QRegularExpression serving(QStringLiteral("port (\\d+)"));
    // Fails if the process ends or stays silent for 10 s before naming a port.
    while (m_process.waitForReadyRead(10000)) {
        m_log += m_process.readAll();
        // The match runs over the whole log because the line can arrive split across reads.
        const QRegularExpressionMatch match = serving.match(QString::fromUtf8(m_log));
        if (match.hasMatch()) {
            m_port = match.captured(1).toUShort();
            return true;
        }
    }
    return false;
}

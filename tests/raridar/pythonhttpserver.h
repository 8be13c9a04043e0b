#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Python's http.server serving one folder on a free loopback port, for the
// update service's tests and benchmark, or the same over connections kept
// alive (keepalivehttpserver.py). Requests are counted from the server's own
// log.
class PythonHttpServer
{
public:
    PythonHttpServer() { m_process.setProcessChannelMode(QProcess::MergedChannels); }
    ~PythonHttpServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool Start(const QString& folder)
    {
        return Launch({ QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("--directory"), folder });
    }

    // The same files over HTTP/1.1 with connections kept alive, served by
    // the script keepalivehttpserver.py; each entry of cuts
    // ("/setup.exe:1000") makes that path announce its whole length, send
    // the given number of bytes and close the connection.
    bool StartKeepAlive(const QString& script, const QString& folder,
                        const QStringList& cuts = QStringList())
    {
        QStringList arguments{ script, QStringLiteral("--directory"), folder };
        for (const QString& cut : cuts)
            arguments << QStringLiteral("--cut") << cut;
        return Launch(arguments);
    }

    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

    // How many GET requests for the path (with its leading slash) the server
    // has logged so far.
    int Requests(const QByteArray& path)
    {
        m_log += m_process.readAll();
        return m_log.count("\"GET " + path + " HTTP");
    }

private:
    bool Launch(const QStringList& arguments)
    {
        // Debian's own interpreter first: a version manager's wrapper on the
        // PATH can take a second to start.
        QString python = QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                        { QStringLiteral("/usr/bin") });
        if (python.isEmpty())
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return false;
        m_process.start(python, QStringList{ QStringLiteral("-u") } + arguments);
        if (!m_process.waitForStarted(5000))
            return false;
        const QRegularExpression serving(QStringLiteral("port (\\d+)"));
        while (m_process.waitForReadyRead(10000)) {
            m_log += m_process.readAll();
            const QRegularExpressionMatch match = serving.match(QString::fromUtf8(m_log));
            if (match.hasMatch()) {
                m_port = match.captured(1).toUShort();
                return true;
            }
        }
        return false;
    }

    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
};

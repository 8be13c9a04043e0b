#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// Debian's nginx, started by the test as the current user with a
// configuration, logs and temporary folders of its own inside the given
// folder, listening on free loopback ports. The test writes the server
// blocks; "@PORT0@", "@PORT1@", ... in them stand for the ports, and
// "@DIR@" for the folder.
class NginxServer
{
public:
    ~NginxServer() { Stop(); }

    // Where nginx is installed; empty when it is not.
    static QString Binary()
    {
        const QString found = QStandardPaths::findExecutable(
            QStringLiteral("nginx"), { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin") });
        return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nginx")) : found;
    }

    bool Start(const QString& folder, const QString& servers, int portCount)
    {
        // A port found free may be taken before nginx binds it: a few tries.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (TryStart(folder, servers, portCount))
                return true;
            Stop();
        }
        m_ports.clear();
        return false;
    }

    bool IsRunning() const { return m_process.state() == QProcess::Running; }
    quint16 Port(int index) const { return m_ports.value(index); }

    // The error log, for a failure message.
    QByteArray ErrorLog() const
    {
        QFile log(m_folder + QStringLiteral("/error.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    bool TryStart(const QString& folder, QString servers, int portCount)
    {
        m_folder = folder;
        m_ports.clear();
        QList<QTcpServer*> probes;
        for (int i = 0; i < portCount; ++i) {
            auto* probe = new QTcpServer;
            if (!probe->listen(QHostAddress::LocalHost, 0)) {
                qDeleteAll(probes);
                delete probe;
                return false;
            }
            probes << probe;
            m_ports << probe->serverPort();
        }
        qDeleteAll(probes);
        for (int i = 0; i < portCount; ++i)
            servers.replace(QStringLiteral("@PORT%1@").arg(i), QString::number(m_ports.at(i)));
        servers.replace(QStringLiteral("@DIR@"), folder);

        QString config = QStringLiteral(
            "daemon off;\n"
            // One process that neither forks nor changes its user.
            "master_process off;\n"
            "pid @DIR@/nginx.pid;\n"
            "error_log @DIR@/error.log;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  access_log @DIR@/access.log;\n"
            "  client_body_temp_path @DIR@/body;\n"
            "  proxy_temp_path @DIR@/proxy;\n"
            "  fastcgi_temp_path @DIR@/fastcgi;\n"
            "  uwsgi_temp_path @DIR@/uwsgi;\n"
            "  scgi_temp_path @DIR@/scgi;\n"
            "  default_type application/octet-stream;\n");
        config.replace(QStringLiteral("@DIR@"), folder);
        config += servers + QStringLiteral("\n}\n");
        const QString configPath = folder + QStringLiteral("/nginx.conf");
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(config.toUtf8()) != config.toUtf8().size())
            return false;
        file.close();

        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(Binary(), { QStringLiteral("-e"), folder + QStringLiteral("/error.log"),
                                    QStringLiteral("-p"), folder + QStringLiteral("/"),
                                    QStringLiteral("-c"), configPath });
        if (!m_process.waitForStarted(10000))
            return false;
        // Ready once every port takes a connection.
        QElapsedTimer waited;
        waited.start();
        for (const quint16 port : qAsConst(m_ports)) {
            for (;;) {
                if (m_process.state() == QProcess::NotRunning || waited.elapsed() > 20000)
                    return false;
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, port);
                if (probe.waitForConnected(1000))
                    break;
                m_process.waitForFinished(50);
            }
        }
        return true;
    }

    QProcess m_process;
    QString m_folder;
    QList<quint16> m_ports;
};

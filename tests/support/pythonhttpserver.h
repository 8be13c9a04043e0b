#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Python's http.server serving one folder on a free loopback port, for the
// update service's tests and benchmark, or the same over connections kept
// alive (keepalivehttpserver.py). Requests are counted from the server's own
// log.
class PythonHttpServer
{
public:
    PythonHttpServer();
    ~PythonHttpServer();

    bool Start(const QString& folder);

    // The same files over HTTP/1.1 with connections kept alive, served by
    // the script keepalivehttpserver.py; each entry of cuts
    // ("/setup.exe:1000") makes that path announce its whole length, send
    // the given number of bytes and close the connection.
    bool StartKeepAlive(const QString& script, const QString& folder,
                        const QStringList& cuts = QStringList());

    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

    // How many GET requests for the path (with its leading slash) the server
    // has logged so far.
    int Requests(const QByteArray& path);

private:
    bool Launch(const QStringList& arguments);

    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
};

#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback HTTP server that answers each path with a fixed response, for
// the faults a file server does not show: a connection dropped in the
// middle of a body, redirects, a server that never answers. Every
// connection gets one answer and is then closed; unknown paths get 404.
class ScriptedHttpServer
{
public:
    // A response whose connection is held open without an answer.
    static QByteArray Silent() { return QByteArray(); }

    static QByteArray Ok(const QByteArray& body)
    {
        return Header("200 OK", body.size()) + body;
    }

    // Declares more bytes than it sends; the connection then closes.
    static QByteArray Truncated(const QByteArray& body, int declaredLength)
    {
        return Header("200 OK", declaredLength) + body;
    }

    static QByteArray Redirect(const QByteArray& location)
    {
        return "HTTP/1.1 302 Found\r\nLocation: " + location
            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

    bool Listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                Serve(socket);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString BaseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
    }

    void SetResponse(const QByteArray& path, const QByteArray& response)
    {
        m_responses.insert(path, response);
    }

    // Sends the response and then holds the connection open, like a server
    // that stalls in the middle of a body.
    void SetStalledResponse(const QByteArray& path, const QByteArray& response)
    {
        m_responses.insert(path, response);
        m_stalled.insert(path);
    }

    int Requests(const QByteArray& path) const { return m_requests.value(path); }

private:
    static QByteArray Header(const char* status, int length)
    {
        return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: application/octet-stream"
            + "\r\nContent-Length: " + QByteArray::number(length)
            + "\r\nConnection: close\r\n\r\n";
    }

    void Serve(QTcpSocket* socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& request = m_pending[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            const QByteArray path = request.split(' ').value(1);
            m_pending.remove(socket);
            ++m_requests[path];
            const QByteArray response = m_responses.value(
                path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            if (response.isEmpty())
                return;
            socket->write(response);
            if (!m_stalled.contains(path))
                socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_responses;
    QSet<QByteArray> m_stalled;
    QHash<QByteArray, int> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

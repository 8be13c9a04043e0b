#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

// A loopback HTTP server that answers each path with scripted responses, for
// the faults a file server does not show: a connection dropped in the
// middle of a body, a body sent in pieces, compressed bodies nobody asked
// for, redirects, a server that stalls. Unknown paths get 404.
//
// Each answer says what follows it on the connection: close (the default),
// hold it open in silence, or stream a filler for as long as the client
// reads; its parts after the first may wait for the test's word (gated).
// A path may have a sequence of answers: the
// n-th request gets the n-th answer and the last one repeats.
class ScriptedHttpServer
{
public:
    enum After { Close, Hold };

    struct Answer
    {
        // Written one after another, with a pause between two of them.
        QByteArrayList parts;
        After after = Close;
        int pauseMs = 300;
        // When set, written over and over after the parts for as long as the
        // client reads: an endless body or endless headers.
        QByteArray endless = {};
        // When set, the parts after the first wait for Release() of the
        // path instead of the pause.
        bool gated = false;
    };

    // A response whose connection is held open without an answer.
    static QByteArray Silent() { return QByteArray(); }

    static QByteArray Ok(const QByteArray& body)
    {
        return Header("200 OK", body.size()) + body;
    }

    // An answer with the given status line and body, such as an error page.
    static QByteArray Status(const char* status, const QByteArray& body)
    {
        return Header(status, body.size()) + body;
    }

    // Declares more bytes than it sends; the connection then closes.
    static QByteArray Truncated(const QByteArray& body, int declaredLength)
    {
        return Header("200 OK", declaredLength) + body;
    }

    // The body gzip-compressed and sent as "Content-Encoding: gzip", whether
    // the client asked for it or not.
    static QByteArray Gzipped(const QByteArray& body)
    {
        const QByteArray packed = Gzip(body);
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json"
                          "\r\nContent-Encoding: gzip\r\nContent-Length: ")
            + QByteArray::number(packed.size()) + "\r\nConnection: close\r\n\r\n" + packed;
    }

    static QByteArray Gzip(const QByteArray& body)
    {
        z_stream stream = {};
        // 16 over the window bits asks zlib for the gzip wrapper.
        if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY)
            != Z_OK)
            return QByteArray();
        QByteArray packed(int(deflateBound(&stream, uLong(body.size()))), '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
        stream.avail_in = uInt(body.size());
        stream.next_out = reinterpret_cast<Bytef*>(packed.data());
        stream.avail_out = uInt(packed.size());
        const int result = deflate(&stream, Z_FINISH);
        packed.resize(int(stream.total_out));
        deflateEnd(&stream);
        return result == Z_STREAM_END ? packed : QByteArray();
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

    void SetResponse(const QByteArray& path, const QByteArray& response, After after = Close)
    {
        SetAnswers(path, { Answer{ { response }, after } });
    }

    // Sends the response and then holds the connection open, like a server
    // that stalls in the middle of a body.
    void SetStalledResponse(const QByteArray& path, const QByteArray& response)
    {
        SetResponse(path, response, Hold);
    }

    void SetAnswers(const QByteArray& path, const QList<Answer>& answers)
    {
        m_answers.insert(path, answers);
    }

    int Requests(const QByteArray& path) const { return m_requests.value(path); }
    // Parts of answers written for the path so far, over all requests.
    int PartsWritten(const QByteArray& path) const { return m_partsWritten.value(path); }
    // Connections the server has taken, and how many of them have ended.
    int Connections() const { return m_connections; }
    int Disconnections() const { return m_disconnections; }

    // Gated answers of the path that wait for Release().
    int Waiting(const QByteArray& path) const { return m_gated.value(path).size(); }

    // Lets the gated answers of the path that wait go on with their parts:
    // all of them, or the one at the index in the order the requests came.
    void Release(const QByteArray& path, int index = -1)
    {
        QList<QPointer<QTcpSocket>>& waiting = m_gated[path];
        const QList<QPointer<QTcpSocket>> released =
            index < 0 ? waiting : QList<QPointer<QTcpSocket>>{ waiting.value(index) };
        if (index < 0)
            waiting.clear();
        else if (index < waiting.size())
            waiting.removeAt(index);
        for (const QPointer<QTcpSocket>& socket : released) {
            if (socket)
                WriteRest(socket, path);
        }
    }

    // Endless bodies: the path is answered with headers that announce no
    // length and then filler bytes as fast as the client takes them, up to
    // the limit (a bound for a client that never stops), then a close.
    void SetEndlessResponse(const QByteArray& path, qint64 limit) { m_endless.insert(path, limit); }
    // Body bytes handed to the socket for the path so far.
    qint64 EndlessSent(const QByteArray& path) const { return m_endlessSent.value(path); }
    // Whether the client closed a connection for the path before the limit.
    bool EndlessClosedByClient(const QByteArray& path) const
    {
        return m_endlessClosedByClient.contains(path);
    }
    // How many endless answers are still being written, and how many ended
    // because the client closed the connection.
    int Streaming() const { return m_streaming; }
    int StreamsEnded() const { return m_streamsEnded; }
    // The header block of the latest request for the path.
    QByteArray LastRequest(const QByteArray& path) const { return m_lastRequest.value(path); }

private:
    static QByteArray Header(const char* status, int length)
    {
        return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: application/octet-stream"
            + "\r\nContent-Length: " + QByteArray::number(length)
            + "\r\nConnection: close\r\n\r\n";
    }

    Answer NextAnswer(const QByteArray& path) const
    {
        const QList<Answer> answers = m_answers.value(path);
        if (answers.isEmpty()) {
            return Answer{ { "HTTP/1.1 404 Not Found\r\nContent-Length: 0"
                             "\r\nConnection: close\r\n\r\n" },
                           Close };
        }
        return answers.value(m_requests.value(path) - 1, answers.last());
    }

    void Serve(QTcpSocket* socket)
    {
        ++m_connections;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::disconnected, &m_server, [this] { ++m_disconnections; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& request = m_pending[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            const QByteArray path = request.split(' ').value(1);
            ++m_requests[path];
            m_lastRequest.insert(path, request.left(request.indexOf("\r\n\r\n")));
            m_pending.remove(socket);
            if (m_endless.contains(path)) {
                StreamEndless(socket, path);
                return;
            }
            const Answer answer = NextAnswer(path);
            if (answer.gated) {
                m_gatedAnswers.insert(socket, answer);
                m_gated[path] << QPointer<QTcpSocket>(socket);
                WritePart(socket, path, answer, 0);
                return;
            }
            Write(socket, path, answer, 0);
        });
        QObject::connect(socket, &QObject::destroyed, &m_server, [this, socket] {
            m_pending.remove(socket);
            m_gatedAnswers.remove(socket);
        });
    }

    void WritePart(QTcpSocket* socket, const QByteArray& path, const Answer& answer, int part)
    {
        if (part < answer.parts.size() && !answer.parts.at(part).isEmpty())
            socket->write(answer.parts.at(part));
        ++m_partsWritten[path];
    }

    void WriteRest(QTcpSocket* socket, const QByteArray& path)
    {
        Answer answer = m_gatedAnswers.take(socket);
        answer.gated = false;
        Write(socket, path, answer, 1);
    }

    void Write(QTcpSocket* socket, const QByteArray& path, const Answer& answer, int part)
    {
        WritePart(socket, path, answer, part);
        if (part + 1 < answer.parts.size()) {
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(answer.pauseMs, socket, [this, guard, path, answer, part] {
                if (guard)
                    Write(guard, path, answer, part + 1);
            });
            return;
        }
        if (!answer.endless.isEmpty()) {
            Stream(socket, answer.endless);
            return;
        }
        if (answer.after == Close && !answer.parts.value(0).isEmpty())
            socket->disconnectFromHost();
    }

    void StreamEndless(QTcpSocket* socket, const QByteArray& path)
    {
        const qint64 limit = m_endless.value(path);
        const QByteArray block(64 * 1024, 'e');
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream"
                      "\r\nConnection: close\r\n\r\n");
        const auto topUp = [this, socket, path, limit, block] {
            qint64& sent = m_endlessSent[path];
            // A few blocks queued at a time: what counts as sent has nearly
            // all left the process.
            while (socket->state() == QAbstractSocket::ConnectedState
                   && socket->bytesToWrite() < 4 * block.size() && sent < limit) {
                socket->write(block);
                sent += block.size();
            }
            if (sent >= limit && socket->state() == QAbstractSocket::ConnectedState)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, path, limit] {
            if (m_endlessSent.value(path) < limit)
                m_endlessClosedByClient.insert(path, true);
        });
        topUp();
    }

    QHash<QByteArray, qint64> m_endless;
    QHash<QByteArray, qint64> m_endlessSent;
    QHash<QByteArray, bool> m_endlessClosedByClient;

    // Endless answers: the filler is written whenever the socket's buffer
    // runs low, until the client goes away.
    void Stream(QTcpSocket* socket, const QByteArray& filler)
    {
        ++m_streaming;
        const auto pump = [socket, filler] {
            while (socket->state() == QAbstractSocket::ConnectedState
                   && socket->bytesToWrite() < 256 * 1024)
                socket->write(filler);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        QObject::connect(socket, &QTcpSocket::disconnected, &m_server, [this] {
            --m_streaming;
            ++m_streamsEnded;
        });
        pump();
    }

    QTcpServer m_server;
    int m_streaming = 0;
    int m_streamsEnded = 0;
    QHash<QByteArray, QList<Answer>> m_answers;
    QHash<QByteArray, int> m_requests;
    QHash<QByteArray, int> m_partsWritten;
    QHash<QByteArray, QList<QPointer<QTcpSocket>>> m_gated;
    QHash<QTcpSocket*, Answer> m_gatedAnswers;
    int m_connections = 0;
    int m_disconnections = 0;
    QHash<QByteArray, QByteArray> m_lastRequest;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

Q_DECLARE_METATYPE(ScriptedHttpServer::Answer)

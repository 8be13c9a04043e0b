#pragma once

#include "gkprotocolmessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSharedPointer>
#include <QtGlobal>

#include <deque>

// The fixed values of a frame. A frame is an 8-byte big-endian header
// (Magic1, Magic2, Tag, body length) followed by the body as JSON text.
namespace GkProtocol {
constexpr quint8 Magic1 = 0x4D; // 'M'
constexpr quint8 Magic2 = 0x58; // 'X'
constexpr quint16 Tag = 9999;
constexpr int HeaderSize = 8;
constexpr quint32 MaxBodyLength = 104857600; // 100 MiB
constexpr int StreamVersion = 7;
} // namespace GkProtocol

// Turns a message into one complete frame. Stateless.
class GkProtocolEnCode
{
public:
    // Returns the frame and stores the byte length of the body's JSON text in
    // msg.length. The body is written in Qt's indented JSON form.
    static QSharedPointer<QByteArray> enCode(GK_PROTOCOL_MESSAGE& msg);
};

// Incremental decoder of a frame stream. The owner feeds it every chunk of
// bytes that arrives, in order, with parserData, then drains the queue with
// isEmpty, first and removeFirst. Bytes of an unfinished frame are kept until
// the rest arrives.
//
// A refused frame (wrong marks or tag, a length over MaxBodyLength, a body
// that is not JSON) makes parserData return false and stays at the head of
// the buffer: every later call fails on the same bytes until reset. The
// decoder never resynchronises on its own; an owner reading from a stream
// resets it and starts a new stream.
//
// The cost is linear in the bytes fed: frames are cut out by offset, bodies
// are parsed in place, and a body is parsed once, when its last byte is here.
class GkProtocolDeCode
{
    Q_DISABLE_COPY(GkProtocolDeCode)

public:
    enum State {
        ExpectHeader = 0,
        ExpectBody = 1,
        MessageComplete = 2,
    };

    GkProtocolDeCode();
    ~GkProtocolDeCode();

    // Back to expecting a header with an empty buffer. The queue and the
    // current message are left alone.
    void reset();
    void clearMessages();

    // Appends data and queues the message of every frame that is now
    // complete. True: no error, also when more bytes are needed. False: the
    // input was empty (nothing changes) or a frame was refused; the messages
    // of the frames before it stay queued.
    bool parserData(QByteArray data);

    bool isEmpty() const;
    // Both require a non-empty queue.
    QSharedPointer<GK_PROTOCOL_MESSAGE> first() const;
    void removeFirst();

    int state() const { return m_state; }
    // The bytes received and not yet consumed by a decoded header or body.
    QByteArray bufferedData() const { return m_buffer; }

private:
    // Both steps read the frame at offset consumed of data, where remaining
    // bytes are left, and advance both counts past what they consume.
    bool parserHead(const QByteArray& data, unsigned int& remaining, unsigned int& consumed,
                    bool& needMore);
    bool parserBody(const QByteArray& data, unsigned int& remaining, unsigned int& consumed,
                    bool& needMore);

    GK_PROTOCOL_MESSAGE m_current;
    // A deque: QList would allocate a node for every shared pointer, and a
    // vector would shift the whole queue on every removeFirst.
    std::deque<QSharedPointer<GK_PROTOCOL_MESSAGE>> m_messages;
    QByteArray m_buffer;
    int m_state = ExpectHeader;
};

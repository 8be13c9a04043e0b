/*
 * Turns messages into frames and a byte stream back into queued messages. The encoder writes the
 * header with QDataStream, whose default big-endian order is what parserHead reads back with
 * qFromBigEndian. parserData appends each chunk to m_buffer and alternates parserHead and
 * parserBody over it by offset, while m_state carries a half-read frame from one call to the next.
 * Each finished frame is copied out of m_current into the queue, and the consumed bytes are cut
 * from the buffer once, at the end of the call.
 */
#include "gkprotocol.h"

#include "gknetlogging.h"

#include <QDataStream>
#include <QJsonDocument>
#include <QtDebug>
#include <QtEndian>

QSharedPointer<QByteArray> GkProtocolEnCode::enCode(GK_PROTOCOL_MESSAGE& msg)
{
    auto frame = QSharedPointer<QByteArray>::create();
    const QByteArray json = QJsonDocument(msg.body).toJson();
    // The length counts the bytes of the JSON text, not its characters.
    msg.length = quint32(json.size());

    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setVersion(GkProtocol::StreamVersion);
    // One byte, one byte, two bytes and four bytes: the 8 bytes of HeaderSize, in the order
    // parserHead reads them.
    out << GkProtocol::Magic1 << GkProtocol::Magic2 << GkProtocol::Tag << msg.length;

    frame->reserve(header.size() + json.size());
    frame->append(header);
    frame->append(json);
    return frame;
}

GkProtocolDeCode::GkProtocolDeCode() = default;

GkProtocolDeCode::~GkProtocolDeCode() = default;

void GkProtocolDeCode::reset()
{
    m_state = ExpectHeader;
    m_buffer.clear();
}

void GkProtocolDeCode::clearMessages()
{
    m_messages.clear();
}

bool GkProtocolDeCode::parserData(QByteArray data)
{
    if (data.isEmpty())
        return false;

    // Appending to an empty buffer shares data instead of copying it.
    m_buffer.append(data);

    // Offsets restart at 0 because the bytes of earlier frames were cut off at the end of the
    // previous call. Example: a 20-byte body sent as 10 then 18 bytes; the first call reads the
    // header, finds 2 of the 20 body bytes and keeps them; the second call parses the body and
    // empties the buffer.
    unsigned int remaining = unsigned(m_buffer.size());
    unsigned int consumed = 0;
    bool ok = true;
    while (remaining > 0) {
        bool needMore = false;
        if (m_state != ExpectBody) {
            // This also runs in MessageComplete, so that a finished frame is followed by reading
            // the next header.
            if (!parserHead(m_buffer, remaining, consumed, needMore)) {
                ok = false;
                break;
            }
            if (needMore)
                break;
        }
        if (m_state == ExpectBody) {
            if (!parserBody(m_buffer, remaining, consumed, needMore)) {
                ok = false;
                break;
            }
            if (needMore)
                break;
        }
        // The message is copied, so the next frame can overwrite m_current.
        if (m_state == MessageComplete)
            m_messages.push_back(QSharedPointer<GK_PROTOCOL_MESSAGE>::create(m_current));
    }

    // Drop the consumed bytes once per call, not once per frame. When the
    // buffer is shared with the caller's array, mid copies only the tail.
    if (consumed == unsigned(m_buffer.size()))
        m_buffer.clear();
    else if (consumed > 0)
        m_buffer = m_buffer.mid(int(consumed));
    // If a body is refused, its header is already dropped and m_state stays ExpectBody, so the
    // next call retries from the body.
    return ok;
}

bool GkProtocolDeCode::isEmpty() const
{
    return m_messages.empty();
}

QSharedPointer<GK_PROTOCOL_MESSAGE> GkProtocolDeCode::first() const
{
    return m_messages.front();
}

void GkProtocolDeCode::removeFirst()
{
    m_messages.pop_front();
}

bool GkProtocolDeCode::parserHead(const QByteArray& data, unsigned int& remaining,
                                  unsigned int& consumed, bool& needMore)
{
    if (remaining < unsigned(GkProtocol::HeaderSize)) {
        needMore = true;
        return true;
    }

    const auto* head = reinterpret_cast<const uchar*>(data.constData()) + consumed;
    m_current.magic1 = head[0];
    m_current.magic2 = head[1];
    m_current.tag = qFromBigEndian<quint16>(head + 2);
    if (m_current.magic1 != GkProtocol::Magic1 || m_current.magic2 != GkProtocol::Magic2
        || m_current.tag != GkProtocol::Tag) {
        return false;
    }

    m_current.length = qFromBigEndian<quint32>(head + 4);
    // The length is checked before any body bytes are awaited, so an oversized frame is refused
    // without buffering its body.
    if (m_current.length > GkProtocol::MaxBodyLength) {
        qCWarning(lcNet, "Message length too long");
        return false;
    }

    remaining -= GkProtocol::HeaderSize;
    consumed += GkProtocol::HeaderSize;
    m_state = ExpectBody;
    return true;
}

bool GkProtocolDeCode::parserBody(const QByteArray& data, unsigned int& remaining,
                                  unsigned int& consumed, bool& needMore)
{
    if (remaining < m_current.length) {
        needMore = true;
        return true;
    }

    // Parse in place: the body is not copied out of the buffer.
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(data.constData() + consumed, int(m_current.length)));
    // Nothing is consumed here, so the same bytes fail again on the next call.
    if (doc.isNull())
        return false;

    m_current.body = doc.object();
    remaining -= m_current.length;
    consumed += m_current.length;
    m_state = MessageComplete;
    return true;
}

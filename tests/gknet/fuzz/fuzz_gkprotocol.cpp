// Fuzzes GkProtocolDeCode::parserData.
//
// The first input byte picks the mode (bit 0) and seeds the cut of the
// stream into chunks (the other bits). In raw mode the rest of the input is
// the stream itself; in frames mode the rest is split at zero bytes and each
// piece becomes the body of a well-formed frame, so that long valid streams
// are reached without the fuzzer having to find the header first.
//
// Checks, on every input:
// - the decoder does not crash (the sanitizers watch);
// - fed whole or cut into chunks, it queues exactly the messages of the
//   frames before the first refused frame, each equal to what
//   QJsonDocument::fromJson makes of its body, and keeps exactly the bytes
//   of the unfinished or refused frame;
// - after a refusal no later call queues anything, until reset.

#include "gkprotocol.h"

#include <QJsonDocument>
#include <QList>
#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond);      \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)

namespace {

int g_lengthWarnings = 0;

void countWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg && text == QLatin1String("Message length too long"))
        ++g_lengthWarnings;
}

// What a plain, one-pass reading of the stream must give.
struct Expected
{
    QList<QJsonObject> bodies;
    bool refused = false;
    bool lengthRefused = false;
    QByteArray leftover; // the bytes the decoder keeps after the whole stream
};

Expected readStream(const QByteArray& stream)
{
    Expected e;
    int pos = 0;
    for (;;) {
        if (stream.size() - pos < GkProtocol::HeaderSize)
            break;
        const auto* h = reinterpret_cast<const uchar*>(stream.constData() + pos);
        if (h[0] != GkProtocol::Magic1 || h[1] != GkProtocol::Magic2
            || qFromBigEndian<quint16>(h + 2) != GkProtocol::Tag) {
            e.refused = true;
            break;
        }
        const quint32 length = qFromBigEndian<quint32>(h + 4);
        if (length > GkProtocol::MaxBodyLength) {
            e.refused = e.lengthRefused = true;
            break;
        }
        if (quint32(stream.size() - pos - GkProtocol::HeaderSize) < length) {
            pos += GkProtocol::HeaderSize; // a consumed header leaves the buffer
            break;
        }
        const QJsonDocument doc =
            QJsonDocument::fromJson(stream.mid(pos + GkProtocol::HeaderSize, int(length)));
        if (doc.isNull()) {
            e.refused = true;
            pos += GkProtocol::HeaderSize;
            break;
        }
        e.bodies.append(doc.object());
        pos += GkProtocol::HeaderSize + int(length);
    }
    e.leftover = stream.mid(pos);
    return e;
}

QList<QJsonObject> drain(GkProtocolDeCode& decoder)
{
    QList<QJsonObject> bodies;
    while (!decoder.isEmpty()) {
        bodies.append(decoder.first()->body);
        decoder.removeFirst();
    }
    return bodies;
}

QByteArray validFrame()
{
    GK_PROTOCOL_MESSAGE msg;
    msg.body.insert(QStringLiteral("cmd"), 2);
    return *GkProtocolEnCode::enCode(msg);
}

// After a refusal the decoder stays deaf until reset, then decodes again.
void checkDeafUntilReset(GkProtocolDeCode& decoder)
{
    const QByteArray frame = validFrame();
    FUZZ_CHECK(!decoder.parserData(frame));
    FUZZ_CHECK(decoder.isEmpty());
    decoder.reset();
    FUZZ_CHECK(decoder.parserData(frame));
    FUZZ_CHECK(drain(decoder).size() == 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(countWarnings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool framesMode = data[0] & 1;
    quint32 random = 0x9E3779B9u ^ (quint32(data[0]) << 16) ^ quint32(size);
    const QByteArray payload(reinterpret_cast<const char*>(data) + 1, int(size) - 1);

    QByteArray stream;
    if (framesMode) {
        for (const QByteArray& piece : payload.split('\0')) {
            GK_PROTOCOL_MESSAGE msg;
            const QJsonDocument doc = QJsonDocument::fromJson(piece);
            if (doc.isObject()) {
                msg.body = doc.object();
            } else {
                msg.body.insert(QStringLiteral("cmd"), piece.size() % 6);
                msg.body.insert(QStringLiteral("text"), QString::fromLatin1(piece));
            }
            stream += *GkProtocolEnCode::enCode(msg);
            FUZZ_CHECK(msg.length == quint32(QJsonDocument(msg.body).toJson().size()));
        }
    } else {
        stream = payload;
    }
    if (stream.isEmpty())
        return 0;

    const Expected expected = readStream(stream);
    if (framesMode)
        FUZZ_CHECK(!expected.refused && expected.leftover.isEmpty());

    // The whole stream in one call.
    {
        g_lengthWarnings = 0;
        GkProtocolDeCode decoder;
        FUZZ_CHECK(decoder.parserData(stream) == !expected.refused);
        FUZZ_CHECK(drain(decoder) == expected.bodies);
        FUZZ_CHECK(decoder.bufferedData() == expected.leftover);
        FUZZ_CHECK(g_lengthWarnings == (expected.lengthRefused ? 1 : 0));
        if (expected.refused)
            checkDeafUntilReset(decoder);
    }

    // The same stream cut into chunks.
    {
        GkProtocolDeCode decoder;
        QList<QJsonObject> bodies;
        bool refused = false;
        for (int pos = 0; pos < stream.size();) {
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            int chunk = int(random % 16) + 1;
            if (random % 7 == 0)
                chunk = 1;
            else if (random % 11 == 0)
                chunk = int(random % 2048) + 1;
            const bool ok = decoder.parserData(stream.mid(pos, chunk));
            const QList<QJsonObject> queued = drain(decoder);
            if (refused)
                FUZZ_CHECK(!ok && queued.isEmpty());
            refused = refused || !ok;
            bodies += queued;
            pos += chunk;
        }
        FUZZ_CHECK(refused == expected.refused);
        FUZZ_CHECK(bodies == expected.bodies);
        FUZZ_CHECK(decoder.bufferedData() == expected.leftover);
        if (refused)
            checkDeafUntilReset(decoder);
    }
    return 0;
}

// What the frame decoder costs on top of parsing the JSON bodies.
//
// Parsing is the floor: the decoder has to parse every body once. Each case
// times the decoder, then bare QJsonDocument::fromJson on the same body bytes
// with each result dropped at once, then fromJson with the results kept in a
// queue until the end, as the decoder's queue keeps them until the owner
// drains it. Ratios are against both. Each figure is the best of several
// rounds.
//
//   burst: 100,000 frames of about 200 bytes, all in one buffer, fed in one
//          call and then drained, as one large read of the socket would be.
//   large: one frame with a 10 MiB body fed in 4 KiB chunks, as it arrives
//          from a socket.

#include "gkprotocol.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr int Rounds = 9;
constexpr int BurstFrames = 100000;
constexpr int LargeBodyBytes = 10 * 1024 * 1024;
constexpr int ChunkBytes = 4096;

struct Stream
{
    QByteArray bytes;
    QVector<QPair<int, int>> bodies; // offset and length of each body
};

Stream makeBurst()
{
    Stream s;
    for (int i = 0; i < BurstFrames; ++i) {
        GK_PROTOCOL_MESSAGE msg;
        msg.body = QJsonObject{{"cmd", 2},
                               {"seq", i},
                               {"camera", QStringLiteral("cam-%1").arg(i % 16)},
                               {"ok", i % 3 != 0},
                               {"note", QStringLiteral("frame %1 of a burst").arg(i)},
                               {"values", QJsonArray{i * 0.5, i % 97, -i}}};
        const QByteArray frame = *GkProtocolEnCode::enCode(msg);
        s.bodies.append({s.bytes.size() + GkProtocol::HeaderSize, int(msg.length)});
        s.bytes += frame;
    }
    return s;
}

Stream makeLarge()
{
    QJsonArray rows;
    QJsonObject body{{"cmd", 5}};
    int size = 0;
    for (int i = 0; size < LargeBodyBytes; ++i) {
        rows.append(QJsonObject{{"id", i}, {"label", QStringLiteral("row %1").arg(i)}, {"x", i * 0.25}});
        if (i % 1024 == 1023) {
            body.insert(QStringLiteral("rows"), rows);
            size = QJsonDocument(body).toJson().size();
        }
    }
    body.insert(QStringLiteral("rows"), rows);

    GK_PROTOCOL_MESSAGE msg;
    msg.body = body;
    Stream s;
    s.bytes = *GkProtocolEnCode::enCode(msg);
    s.bodies.append({GkProtocol::HeaderSize, int(msg.length)});
    return s;
}

// Returns the count of decoded messages, so that nothing is optimised away.
// A chunk as large as the stream hands over the stream itself, as a socket's
// readAll would hand over its buffer.
int decodeAll(const Stream& s, int chunk)
{
    GkProtocolDeCode decoder;
    int count = 0;
    for (int pos = 0; pos < s.bytes.size(); pos += chunk) {
        const int n = std::min(chunk, s.bytes.size() - pos);
        const QByteArray data = n == s.bytes.size()
            ? s.bytes
            : QByteArray::fromRawData(s.bytes.constData() + pos, n);
        if (!decoder.parserData(data))
            return -1;
        while (!decoder.isEmpty()) {
            count += decoder.first()->body.isEmpty() ? 0 : 1;
            decoder.removeFirst();
        }
    }
    return count;
}

int parseAndKeep(const Stream& s)
{
    QList<QSharedPointer<GK_PROTOCOL_MESSAGE>> kept;
    for (const auto& body : s.bodies) {
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromRawData(s.bytes.constData() + body.first, body.second));
        auto msg = QSharedPointer<GK_PROTOCOL_MESSAGE>::create();
        msg->body = doc.object();
        kept.append(msg);
    }
    int count = 0;
    while (!kept.isEmpty()) {
        count += kept.first()->body.isEmpty() ? 0 : 1;
        kept.removeFirst();
    }
    return count;
}

int parseAll(const Stream& s)
{
    int count = 0;
    for (const auto& body : s.bodies) {
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromRawData(s.bytes.constData() + body.first, body.second));
        count += doc.object().isEmpty() ? 0 : 1;
    }
    return count;
}

bool report(const char* title, const Stream& s, int chunk)
{
    const int expected = s.bodies.size();
    // The three runs take turns, each round starting with the next one, so
    // that neither a slow spell of the machine nor the state in which one run
    // leaves the heap for the next favours any of them.
    double best[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::max()};
    for (int round = 0; round < Rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            const int which = (round + turn) % 3;
            QElapsedTimer timer;
            timer.start();
            const int count = which == 0 ? decodeAll(s, chunk) : which == 1 ? parseAll(s) : parseAndKeep(s);
            const double ms = timer.nsecsElapsed() / 1e6;
            if (count != expected) {
                std::fprintf(stderr, "%s: %d messages, expected %d\n", title, count, expected);
                return false;
            }
            best[which] = std::min(best[which], ms);
        }
    }

    std::printf("%s\n", title);
    std::printf("  stream                     %.1f MiB, %d frames, %d bytes per frame\n",
                s.bytes.size() / 1048576.0, expected, s.bytes.size() / expected);
    std::printf("  decoder                    %9.2f ms\n", best[0]);
    std::printf("  fromJson, results dropped  %9.2f ms   ratio %.3fx\n", best[1], best[0] / best[1]);
    std::printf("  fromJson, results kept     %9.2f ms   ratio %.3fx\n", best[2], best[0] / best[2]);
    return true;
}

} // namespace

int main()
{
    const Stream burst = makeBurst();
    const Stream large = makeLarge();
    const bool ok = report("burst: 100,000 frames of about 200 bytes in one buffer", burst,
                           burst.bytes.size())
        && report("large: one 10 MiB frame fed in 4 KiB chunks", large, ChunkBytes);
    return ok ? 0 : 1;
}

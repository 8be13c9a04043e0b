/*
 * Unit tests for the frame encoder and decoder, driven by Qt Test. The helpers build frames two
 * ways: through the real encoder, or byte by byte from arbitrary header fields and body text, so
 * broken frames can be made. Each test feeds bytes to a fresh GkProtocolDeCode and checks its
 * return value, message queue, state and buffered bytes. init and cleanup swap in a handler that
 * records warnings, so each test function sees only the warnings it caused itself.
 */
#include "gkprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <QtTest>

namespace {

// Writes any field values, including ones the encoder never produces. Tag and length are stored
// big-endian at offsets 2 and 4, so the eight written bytes match the wire layout the decoder
// reads.
QByteArray header(quint8 magic1, quint8 magic2, quint16 tag, quint32 length)
{
    QByteArray bytes(GkProtocol::HeaderSize, Qt::Uninitialized);
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    p[0] = magic1;
    p[1] = magic2;
    qToBigEndian(tag, p + 2);
    qToBigEndian(length, p + 4);
    return bytes;
}

// A frame around any body text, valid JSON or not.
QByteArray rawFrame(const QByteArray& body)
{
    // The length always equals the body size, but the body is never checked, so bodies that are
    // not valid JSON can be framed.
    return header(GkProtocol::Magic1, GkProtocol::Magic2, GkProtocol::Tag, quint32(body.size()))
        + body;
}

// Goes through the real encoder, so these bytes are exactly what a sender emits; enCode also sets
// msg.length.
QByteArray frame(const QJsonObject& body)
{
    GK_PROTOCOL_MESSAGE msg;
    msg.body = body;
    return *GkProtocolEnCode::enCode(msg);
}

// Pops every queued message in order and leaves the queue empty, so later checks see only newly
// decoded messages.
QList<QJsonObject> drain(GkProtocolDeCode& decoder)
{
    QList<QJsonObject> bodies;
    while (!decoder.isEmpty()) {
        bodies.append(decoder.first()->body);
        decoder.removeFirst();
    }
    return bodies;
}

// Filled by recordWarnings and cleared by init. Tests compare the whole list, so any unexpected
// extra warning fails them.
QStringList g_warnings;

void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
}

} // namespace

class tst_GkProtocol : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void encodeEmptyBody();
    void roundTrip_data();
    void roundTrip();
    void split_data();
    void split();
    void byteByByte();
    void partialThirdFrameStays();
    void arrayBody();
    void longestLengthAccepted();
    void refused_data();
    void refused();
    void emptyInput_data();
    void emptyInput();
    void queueSharesMessages();

private:
    // Saved by init and restored by cleanup, so the recording handler does not stay installed
    // after each test function.
    QtMessageHandler m_previousHandler = nullptr;
};

void tst_GkProtocol::init()
{
    g_warnings.clear();
    m_previousHandler = qInstallMessageHandler(recordWarnings);
}

void tst_GkProtocol::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
}

void tst_GkProtocol::encodeEmptyBody()
{
    GK_PROTOCOL_MESSAGE msg;
    // Preset to a wrong value to show that enCode overwrites length with the real body size
    // instead of keeping the caller's value.
    msg.length = 77;
    const QSharedPointer<QByteArray> bytes = GkProtocolEnCode::enCode(msg);
    // The whole frame, header and body, is compared against fixed bytes, so any change in layout
    // or JSON formatting is caught.
    QCOMPARE(*bytes, QByteArray::fromHex("4D58270F000000047B0A7D0A"));
    QCOMPARE(msg.length, 4u);
}

void tst_GkProtocol::roundTrip_data()
{
    QTest::addColumn<QJsonObject>("body");

    QTest::newRow("empty") << QJsonObject();
    QTest::newRow("command") << QJsonObject{{"cmd", 2}, {"name", "cam1"}};
    QTest::newRow("all value kinds")
        << QJsonObject{{"b", true}, {"n", QJsonValue::Null}, {"d", -1.5}, {"i", 123456789},
                       {"s", "line\n\"quoted\"\t\\"}, {"a", QJsonArray{1, "two", QJsonArray{}}}};
    QTest::newRow("nested") << QJsonObject{
        {"outer", QJsonObject{{"inner", QJsonObject{{"deep", QJsonArray{QJsonObject{{"x", 1}}}}}}}}};
    QTest::newRow("non-ascii") << QJsonObject{{"用户", "操作员"}, {"ü", "ß€"}};
    QTest::newRow("one MiB") << QJsonObject{{"blob", QString(1 << 20, QLatin1Char('x'))}};
}

void tst_GkProtocol::roundTrip()
{
    QFETCH(QJsonObject, body);

    GK_PROTOCOL_MESSAGE msg;
    msg.body = body;
    const QByteArray bytes = *GkProtocolEnCode::enCode(msg);
    // A frame is the header plus exactly msg.length body bytes, and the body is QJsonDocument's
    // default toJson output.
    QCOMPARE(bytes.size(), GkProtocol::HeaderSize + int(msg.length));
    QCOMPARE(bytes.mid(GkProtocol::HeaderSize), QJsonDocument(body).toJson());

    GkProtocolDeCode decoder;
    QVERIFY(decoder.parserData(bytes));
    QVERIFY(!decoder.isEmpty());
    const QSharedPointer<GK_PROTOCOL_MESSAGE> decoded = decoder.first();
    QCOMPARE(decoded->magic1, GkProtocol::Magic1);
    QCOMPARE(decoded->magic2, GkProtocol::Magic2);
    QCOMPARE(decoded->tag, GkProtocol::Tag);
    QCOMPARE(decoded->length, msg.length);
    QCOMPARE(decoded->body, body);
    decoder.removeFirst();
    QVERIFY(decoder.isEmpty());
    // Nothing is kept once the single complete frame is consumed.
    QVERIFY(decoder.bufferedData().isEmpty());
}

// Any cut of a valid stream into chunks decodes to the same messages.
void tst_GkProtocol::split_data()
{
    QTest::addColumn<int>("chunkSize");

    QTest::newRow("1") << 1;
    QTest::newRow("3") << 3;
    QTest::newRow("7") << 7;
    QTest::newRow("8, a header") << 8;
    QTest::newRow("13") << 13;
    QTest::newRow("4096") << 4096;
    // Larger than the stream, so mid returns everything and the loop makes a single call.
    QTest::newRow("whole stream") << (1 << 30);
}

void tst_GkProtocol::split()
{
    QFETCH(int, chunkSize);

    QList<QJsonObject> bodies;
    QByteArray stream;
    for (int i = 0; i < 20; ++i) {
        // The pad grows by 37 characters per frame, from 0 to 703. Frame sizes therefore vary, and
        // chunk boundaries land at many different offsets inside headers and bodies.
        const QJsonObject body{{"cmd", 2}, {"seq", i}, {"pad", QString(i * 37, QLatin1Char('p'))}};
        bodies.append(body);
        stream += frame(body);
    }

    GkProtocolDeCode decoder;
    QList<QJsonObject> decoded;
    for (int pos = 0; pos < stream.size(); pos += chunkSize) {
        // Every chunk must return true, even one that completes no frame, because a partial frame
        // is not a refusal.
        QVERIFY(decoder.parserData(stream.mid(pos, chunkSize)));
        decoded += drain(decoder);
    }
    QCOMPARE(decoded, bodies);
    QVERIFY(decoder.bufferedData().isEmpty());
}

void tst_GkProtocol::byteByByte()
{
    const QByteArray bytes = frame(QJsonObject{{"cmd", 5}});
    GkProtocolDeCode decoder;
    // All bytes but the last are fed. Nothing may be queued, because the body is only complete
    // with the final byte.
    for (int i = 0; i < bytes.size() - 1; ++i) {
        QVERIFY(decoder.parserData(bytes.mid(i, 1)));
        QVERIFY2(decoder.isEmpty(), qPrintable(QStringLiteral("queued after byte %1").arg(i)));
    }
    QCOMPARE(decoder.state(), int(GkProtocolDeCode::ExpectBody));
    QVERIFY(decoder.parserData(bytes.right(1)));
    QCOMPARE(drain(decoder), (QList<QJsonObject>{QJsonObject{{"cmd", 5}}}));
    QCOMPARE(decoder.state(), int(GkProtocolDeCode::MessageComplete));
}

void tst_GkProtocol::partialThirdFrameStays()
{
    const QByteArray first = frame(QJsonObject{{"seq", 1}});
    const QByteArray second = frame(QJsonObject{{"seq", 2}});
    const QByteArray third = frame(QJsonObject{{"seq", 3}});

    GkProtocolDeCode decoder;
    // Five bytes are less than a header, so they stay buffered without being interpreted until the
    // rest arrives.
    QVERIFY(decoder.parserData(first + second + third.left(5)));
    QCOMPARE(drain(decoder), (QList<QJsonObject>{QJsonObject{{"seq", 1}}, QJsonObject{{"seq", 2}}}));
    QCOMPARE(decoder.bufferedData(), third.left(5));

    QVERIFY(decoder.parserData(third.mid(5)));
    QCOMPARE(drain(decoder), (QList<QJsonObject>{QJsonObject{{"seq", 3}}}));
    QVERIFY(decoder.bufferedData().isEmpty());
}

void tst_GkProtocol::arrayBody()
{
    GkProtocolDeCode decoder;
    // Valid JSON that is not an object is still accepted. The message keeps its length of 5 but
    // gets an empty object as body, unlike the top-level number refused in refused_data.
    QVERIFY(decoder.parserData(rawFrame("[1,2]")));
    QVERIFY(!decoder.isEmpty());
    QCOMPARE(decoder.first()->length, 5u);
    QVERIFY(decoder.first()->body.isEmpty());
}

void tst_GkProtocol::longestLengthAccepted()
{
    GkProtocolDeCode decoder;
    // A header declaring length 104857600 is accepted without a warning. The decoder waits in
    // ExpectBody with its single body byte buffered.
    QVERIFY(decoder.parserData(header(0x4D, 0x58, 9999, 104857600u) + "{"));
    QVERIFY(decoder.isEmpty());
    QCOMPARE(decoder.state(), int(GkProtocolDeCode::ExpectBody));
    QCOMPARE(decoder.bufferedData(), QByteArray("{"));
    QVERIFY(g_warnings.isEmpty());
}

// A refused frame keeps its bytes at the head of the buffer, the frames
// before it stay queued, the frames after it are not decoded, and nothing
// decodes again until reset.
void tst_GkProtocol::refused_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("refused");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<int>("state");
    // How many leading bytes of the refused frame are consumed: its header
    // when only the body was refused.
    QTest::addColumn<int>("consumed");

    // Placed before the refused frame to show that frames decoded earlier stay queued.
    const QByteArray good = frame(QJsonObject{{"cmd", 2}});
    const int complete = GkProtocolDeCode::MessageComplete;
    const int expectHeader = GkProtocolDeCode::ExpectHeader;
    const int expectBody = GkProtocolDeCode::ExpectBody;

    // A header refusal consumes nothing (consumed 0). The state stays MessageComplete after a good
    // frame, or ExpectHeader when no frame came before.
    QTest::newRow("second mark 0x59") << good << QByteArray(header(0x4D, 0x59, 9999, 2) + "{}") << false
                                      << complete << 0;
    QTest::newRow("first mark 0x4E, first frame")
        << QByteArray() << QByteArray(header(0x4E, 0x58, 9999, 2) + "{}") << false << expectHeader << 0;
    QTest::newRow("tag 9998") << good << QByteArray(header(0x4D, 0x58, 9998, 2) + "{}") << false << complete
                              << 0;
    // Only length refusals log a warning, and exactly one each time.
    QTest::newRow("length 104857601")
        << good << header(0x4D, 0x58, 9999, 104857601u) << true << complete << 0;
    QTest::newRow("length 0xFFFFFFFF")
        << QByteArray() << header(0x4D, 0x58, 9999, 0xFFFFFFFFu) << true << expectHeader << 0;
    // Body refusals (empty, truncated, scalar, trailing text) consume the header and leave the
    // decoder in ExpectBody, with the buffer starting at the body.
    QTest::newRow("N = 0") << good << rawFrame(QByteArray()) << false << expectBody << 8;
    QTest::newRow("truncated JSON") << good << rawFrame("{\"cmd\":") << false << expectBody << 8;
    QTest::newRow("top-level number") << good << rawFrame("42") << false << expectBody << 8;
    QTest::newRow("trailing garbage") << good << rawFrame("{} x") << false << expectBody << 8;
}

void tst_GkProtocol::refused()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, refused);
    QFETCH(bool, warns);
    QFETCH(int, state);
    QFETCH(int, consumed);

    const QByteArray after = frame(QJsonObject{{"cmd", 5}});
    // The before column is empty or one good frame, so at most one message is queued.
    const int expectedQueued = before.isEmpty() ? 0 : 1;
    const QStringList warning = warns ? QStringList{"Message length too long"} : QStringList();

    GkProtocolDeCode decoder;
    // The valid frame after the refused one must remain undecoded in the buffer.
    QVERIFY(!decoder.parserData(before + refused + after));
    QCOMPARE(drain(decoder).size(), expectedQueued);
    QCOMPARE(decoder.state(), state);
    QCOMPARE(decoder.bufferedData(), QByteArray(refused.mid(consumed) + after));
    QCOMPARE(g_warnings, warning);

    // Deaf until reset: the same bytes are refused again, new ones pile up.
    g_warnings.clear();
    // A deaf decoder re-examines the same refused head, so it returns false again and repeats the
    // same warning, while the new bytes are appended behind it.
    QVERIFY(!decoder.parserData(after));
    QVERIFY(decoder.isEmpty());
    QCOMPARE(decoder.bufferedData(), QByteArray(refused.mid(consumed) + after + after));
    QCOMPARE(g_warnings, warning);

    // reset drops the buffer and returns to ExpectHeader; only after it does a valid frame decode
    // again.
    decoder.reset();
    QCOMPARE(decoder.state(), int(GkProtocolDeCode::ExpectHeader));
    QVERIFY(decoder.bufferedData().isEmpty());
    QVERIFY(decoder.parserData(after));
    QCOMPARE(drain(decoder), (QList<QJsonObject>{QJsonObject{{"cmd", 5}}}));
}

void tst_GkProtocol::emptyInput_data()
{
    QTest::addColumn<QByteArray>("pending");

    QTest::newRow("fresh decoder") << QByteArray();
    QTest::newRow("half a header") << QByteArray::fromHex("4D5827");
    // Eleven bytes of a fifteen-byte frame: the full header plus three body bytes.
    QTest::newRow("half a body") << rawFrame("{\"a\":1}").left(11);
}

void tst_GkProtocol::emptyInput()
{
    QFETCH(QByteArray, pending);

    GkProtocolDeCode decoder;
    if (!pending.isEmpty())
        QVERIFY(decoder.parserData(pending));
    const int state = decoder.state();
    const QByteArray buffered = decoder.bufferedData();

    // Empty input returns false but changes nothing: the state, the buffered bytes and the empty
    // queue all stay as they were.
    QVERIFY(!decoder.parserData(QByteArray()));
    QVERIFY(decoder.isEmpty());
    QCOMPARE(decoder.state(), state);
    QCOMPARE(decoder.bufferedData(), buffered);
}

void tst_GkProtocol::queueSharesMessages()
{
    GkProtocolDeCode decoder;
    QVERIFY(decoder.parserData(frame(QJsonObject{{"a", 1}}) + frame(QJsonObject{{"b", 2}})));

    // first hands out a shared pointer to the queued message itself, not a copy. removeFirst drops
    // only the queue's reference, so head still holds the decoded body.
    const QSharedPointer<GK_PROTOCOL_MESSAGE> head = decoder.first();
    QCOMPARE(decoder.first().data(), head.data());
    decoder.removeFirst();
    QCOMPARE(head->body, (QJsonObject{{"a", 1}}));
    QCOMPARE(decoder.first()->body, (QJsonObject{{"b", 2}}));

    decoder.clearMessages();
    QVERIFY(decoder.isEmpty());
}

// Runs the tests with a QCoreApplication, because none of them needs a GUI.
QTEST_GUILESS_MAIN(tst_GkProtocol)
#include "tst_gkprotocol.moc"

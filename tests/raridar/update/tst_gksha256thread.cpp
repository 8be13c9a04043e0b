#include "gksha256thread.h"

#include <QCryptographicHash>
#include <QtTest>

// The digest taken on a thread of its own against Qt's one-shot hash.
class tst_GkSha256Thread : public QObject
{
    Q_OBJECT

private slots:
    void digest_data();
    void digest();
    void pieceChangedAfterHandOver();
    void abandonedAndRestarted();
    void withoutDigestInProgress();
};

namespace {

// Bytes that differ from piece to piece, so that a piece lost, repeated or
// swapped changes the digest.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

} // namespace

void tst_GkSha256Thread::digest_data()
{
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("nothing") << QList<int>{};
    QTest::newRow("only an empty piece") << QList<int>{ 0 };
    QTest::newRow("one byte") << QList<int>{ 1 };
    QTest::newRow("odd sizes around the block size")
        << QList<int>{ 63, 1, 65, 0, 127, 3, 1000003 };
    QTest::newRow("many more pieces than may wait")
        << QList<int>{ 7, 4093, 1, 65537, 333, 1048575, 1048577, 2, 99991, 17, 5, 1048576 };
}

void tst_GkSha256Thread::digest()
{
    QFETCH(QList<int>, sizes);

    GkSha256Thread digest;
    digest.Start();
    QByteArray all;
    for (int i = 0; i < sizes.size(); ++i) {
        const QByteArray piece = Pattern(sizes.at(i), i);
        all += piece;
        digest.AddData(piece);
    }
    QCOMPARE(digest.Result().toHex(), QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex());
    QVERIFY(!digest.IsRunning());
}

// A piece is shared, not copied: writing to the caller's copy afterwards
// detaches it and leaves what is hashed as it was handed over.
void tst_GkSha256Thread::pieceChangedAfterHandOver()
{
    GkSha256Thread digest;
    digest.Start();
    QByteArray all;
    QByteArray piece = Pattern(1000003, 1);
    for (int i = 0; i < 3 * GkSha256Thread::MaxQueued; ++i) {
        all += piece;
        digest.AddData(piece);
        piece[i] = char(piece.at(i) + 1);
    }
    QCOMPARE(digest.Result().toHex(), QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex());
}

void tst_GkSha256Thread::abandonedAndRestarted()
{
    const QByteArray big = Pattern(4 * 1024 * 1024 + 5, 2);
    GkSha256Thread digest;
    digest.Start();
    for (int i = 0; i < GkSha256Thread::MaxQueued; ++i)
        digest.AddData(big);
    digest.Abandon();
    QVERIFY(!digest.IsRunning());
    QVERIFY(digest.Result().isEmpty());

    // Nothing of the abandoned digest reaches the next one, nor of one
    // that a second Start cuts short.
    digest.Start();
    digest.AddData(big);
    digest.Start();
    const QByteArray piece = Pattern(777, 3);
    digest.AddData(piece);
    QCOMPARE(digest.Result().toHex(), QCryptographicHash::hash(piece, QCryptographicHash::Sha256).toHex());
    // The digest is spent once taken.
    QVERIFY(digest.Result().isEmpty());

    // Freed with pieces waiting: the thread drops them and ends.
    {
        GkSha256Thread abandoned;
        abandoned.Start();
        for (int i = 0; i < GkSha256Thread::MaxQueued; ++i)
            abandoned.AddData(big);
    }
}

void tst_GkSha256Thread::withoutDigestInProgress()
{
    GkSha256Thread digest;
    digest.AddData(Pattern(100, 4));
    QVERIFY(!digest.IsRunning());
    QVERIFY(digest.Result().isEmpty());
    digest.Abandon();
    QVERIFY(digest.Result().isEmpty());
}

QTEST_APPLESS_MAIN(tst_GkSha256Thread)
#include "tst_gksha256thread.moc"

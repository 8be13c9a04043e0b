/*
 * Tests two helpers: WfUserRuntimeDir, which picks a private per-user runtime folder, and
 * WfLocalSocketPath, which builds local socket paths inside it. Each test function gets a fresh
 * short temporary folder from init, and cleanup puts back XDG_RUNTIME_DIR and TMPDIR, which the
 * rows change. folder sets up the case a row names, then checks which folder is chosen, that it is
 * a private folder of the current user, and that a second call agrees. socketPath pads the runtime
 * folder to a given length and checks that paths stay within 107 bytes, keep the name when it
 * fits, and otherwise become hex that a real server and client can meet at.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "gkshorttemporarydir.h"
#include "wfruntimedir.h"

namespace {

// Mode 0700, the exact bits IsPrivateFolderOfOurs demands.
const QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool MakeFolder(const QString& path, QFile::Permissions permissions)
{
    // mkpath succeeds on an existing folder, so setPermissions then forces the mode regardless of
    // umask or earlier bits.
    return QDir().mkpath(path) && QFile::setPermissions(path, permissions);
}

bool IsPrivateFolderOfOurs(const QString& path)
{
    // lstat does not follow a symbolic link, so a link at path fails S_ISDIR even when its target
    // is a private folder.
    struct stat info {};
    // Exactly 0700 is required: any group or other bit, or a missing owner bit, fails.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

} // namespace

class TestWfRuntimeDir : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void folder_data();
    void folder();
    void socketPath_data();
    void socketPath();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_xdg;
    QByteArray m_tmp;
};

void TestWfRuntimeDir::init()
{
    m_xdg = qgetenv("XDG_RUNTIME_DIR");
    m_tmp = qgetenv("TMPDIR");
    // Padded to given lengths, the test's folders need a short base.
    m_dir = std::make_unique<QTemporaryDir>(GkShortTemporaryTemplate(QStringLiteral("wfrt")));
    QVERIFY(m_dir->isValid());
}

void TestWfRuntimeDir::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", m_xdg);
    qputenv("TMPDIR", m_tmp);
    m_dir.reset();
}

void TestWfRuntimeDir::folder_data()
{
    QTest::addColumn<QString>("xdg");
    // What stands at the fallback's name in the temporary folder beforehand.
    QTest::addColumn<QString>("fallbackBefore");
    QTest::addColumn<QString>("expected");

    QTest::newRow("private XDG_RUNTIME_DIR") << "private" << "" << "private";
    QTest::newRow("XDG_RUNTIME_DIR open to others") << "open" << "" << "fallback";
    QTest::newRow("XDG_RUNTIME_DIR of another user") << "other user" << "" << "fallback";
    QTest::newRow("relative XDG_RUNTIME_DIR") << "relative" << "" << "fallback";
    QTest::newRow("missing XDG_RUNTIME_DIR") << "missing" << "" << "fallback";
    QTest::newRow("no XDG_RUNTIME_DIR") << "" << "" << "fallback";
    QTest::newRow("fallback already ours") << "" << "ours" << "fallback";
    QTest::newRow("fallback taken by another user") << "" << "other user" << "/tmp";
    QTest::newRow("fallback open to others") << "" << "open" << "/tmp";
    QTest::newRow("fallback is a link") << "" << "link" << "/tmp";
}

void TestWfRuntimeDir::folder()
{
    QFETCH(QString, xdg);
    QFETCH(QString, fallbackBefore);
    QFETCH(QString, expected);

    // chown to another uid needs root; rows that only use the current user run for anyone.
    if ((xdg == QLatin1String("other user") || fallbackBefore == QLatin1String("other user"))
        && ::geteuid() != 0) {
        QSKIP("giving a folder to another user needs root");
    }

    // The test's own stand-in for the shared temporary folder.
    const QString temp = m_dir->filePath(QStringLiteral("tmp"));
    // Open to every user for reading, writing and entering, like a shared temporary folder.
    QVERIFY(MakeFolder(temp, OwnerOnly | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther));
    qputenv("TMPDIR", QFile::encodeName(temp));
    const QString uid = QString::number(::geteuid());
    // For euid 1000 this is "<base>/tmp/wf-runtime-1000".
    const QString fallback = temp + QStringLiteral("/wf-runtime-") + uid;

    const QString xdgPath = m_dir->filePath(QStringLiteral("xdg"));
    if (xdg.isEmpty()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (xdg == QLatin1String("relative")) {
        QVERIFY(MakeFolder(xdgPath, OwnerOnly));
        // The relative value names a real private folder under the current folder, yet the row
        // still expects the fallback, so a relative value is refused as such.
        QVERIFY(QDir::setCurrent(m_dir->path()));
        qputenv("XDG_RUNTIME_DIR", "xdg");
    } else {
        if (xdg != QLatin1String("missing"))
            QVERIFY(MakeFolder(xdgPath, xdg == QLatin1String("open") ? OwnerOnly | QFile::ReadOther | QFile::ExeOther
                                                                      : OwnerOnly));
        if (xdg == QLatin1String("other user"))
            QCOMPARE(::chown(QFile::encodeName(xdgPath).constData(), 65534, 65534), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(xdgPath));
    }

    if (fallbackBefore == QLatin1String("ours")) {
        QVERIFY(MakeFolder(fallback, OwnerOnly));
    } else if (fallbackBefore == QLatin1String("other user")) {
        QVERIFY(MakeFolder(fallback, OwnerOnly));
        QCOMPARE(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
    } else if (fallbackBefore == QLatin1String("open")) {
        // Mode 0733: others may write and enter, which the row expects to be refused.
        QVERIFY(MakeFolder(fallback, OwnerOnly | QFile::WriteOther | QFile::ExeOther));
    } else if (fallbackBefore == QLatin1String("link")) {
        const QString target = m_dir->filePath(QStringLiteral("target"));
        QVERIFY(MakeFolder(target, OwnerOnly));
        // The link points at a private folder of ours; the row still expects the /tmp folder, so a
        // link at the fallback name is refused.
        QVERIFY(QFile::link(target, fallback));
    }

    const QString folder = WfUserRuntimeDir();
    // The "/tmp" rows expect the folder directly under /tmp, ignoring TMPDIR, once the fallback
    // under TMPDIR is unusable.
    if (expected == QLatin1String("private"))
        QCOMPARE(folder, xdgPath);
    else if (expected == QLatin1String("fallback"))
        QCOMPARE(folder, fallback);
    else
        QCOMPARE(folder, QStringLiteral("/tmp/wf-runtime-") + uid);
    QVERIFY(IsPrivateFolderOfOurs(folder));
    // The folder now exists, and the second call must choose it again.
    QCOMPARE(WfUserRuntimeDir(), folder);
}

void TestWfRuntimeDir::socketPath_data()
{
    QTest::addColumn<int>("folderLength");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hashed");

    QTest::newRow("short name") << 40 << "raridar" << false;
    // 66 characters: 40 + '/' + 66 = 107 bytes, exactly the limit.
    QTest::newRow("name that just fits") << 40 << QString(107 - 40 - 1, QLatin1Char('n')) << false;
    // 67 characters make 108 bytes, one over.
    QTest::newRow("name one byte too long") << 40 << QString(107 - 40, QLatin1Char('n')) << true;
    QTest::newRow("long folder, usual name") << 80 << "wfsingleapp-0123456789abcdef0123456789abcdef"
                                             << true;
    // Only 30 characters, but 90 bytes in UTF-8: 60 + 1 + 90 = 151 bytes.
    QTest::newRow("non-ASCII name too long") << 60 << QString(30, QChar(0x63a7)) << true;
}

// The path always fits the system's limit of 107 bytes, keeps the name when
// it can, and is the same for both peers.
void TestWfRuntimeDir::socketPath()
{
    QFETCH(int, folderLength);
    QFETCH(QString, name);
    QFETCH(bool, hashed);

    QString folder = m_dir->path() + QLatin1Char('/');
    // Pads with 'f' to exactly folderLength characters, which needs the short base from init to be
    // under 40 characters.
    folder += QString(folderLength - folder.size(), QLatin1Char('f'));
    QCOMPARE(folder.size(), folderLength);
    QVERIFY(MakeFolder(folder, OwnerOnly));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));

    QCOMPARE(WfMaxLocalSocketPathBytes(), 107);
    const QString path = WfLocalSocketPath(name);
    QVERIFY2(QFile::encodeName(path).size() <= 107, qPrintable(path));
    QVERIFY(path.startsWith(folder + QLatin1Char('/')));
    QCOMPARE(WfLocalSocketPath(name), path);
    if (!hashed) {
        QCOMPARE(path, folder + QLatin1Char('/') + name);
        return;
    }
    // The file part after folder and '/': with folder 80, 107 - 80 - 1 = 26 hex characters; with
    // folder 40, 66 is capped at 64.
    const QString file = path.mid(folder.size() + 1);
    // As much of the name's SHA-256, in hex, as fits.
    QCOMPARE(file.size(), qMin(64, 107 - folderLength - 1));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(file).hasMatch());
    // One extra character changes the path, so the shortened hash still tells these names apart.
    QVERIFY(WfLocalSocketPath(name + QLatin1Char('x')) != path);

    // A server listens and a client connects at that path.
    QLocalServer server;
    // Listening proves the system accepts a path of this length.
    QVERIFY2(server.listen(path), qPrintable(server.errorString()));
    QLocalSocket client;
    client.connectToServer(WfLocalSocketPath(name));
    QVERIFY(client.waitForConnected(5000));
}

QTEST_GUILESS_MAIN(TestWfRuntimeDir)
#include "tst_wfruntimedir.moc"

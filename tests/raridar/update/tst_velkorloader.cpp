/*
 * Tests the velkord connector loader: the layout of the 24-byte settings record that
 * MakeVelkorSetting fills, how CreateVelkorLoader builds the module's file name from one folder or
 * from a list of folders, and the make, free and release calls on a holder. init checks that the
 * holder is null and cleanup releases it, so each case starts from an empty holder. The lifecycle
 * and missing-module cases load the real module from GK_CONNECTOR_DIR or from an empty temporary
 * folder.
 */
#include "velkorloader.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// The connector library's loader and the operations on its holder, with the
// real velkord module built beside the tests.
class tst_VelkorLoader : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(!m_holder); }
    void cleanup() { ReleaseVelkorLoader(&m_holder); }

    void settingsRecord();
    void oneFolderFileName_data();
    void oneFolderFileName();
    void folderListFileName_data();
    void folderListFileName();
    void holderLifecycle();
    void missingModule();

private:
    VelkorLoader* m_holder = nullptr;
};

void tst_VelkorLoader::settingsRecord()
{
    // The record is 24 bytes: a type byte at offset 0, seven padding bytes, a pointer at offset 8
    // and eight zero bytes at offset 16, as the byte checks below trace.
    QCOMPARE(sizeof(tagVELKOR_INI_SETTING), size_t(24));

    // Type 3 with a null text gives a record whose bytes are all zero except the first.
    const tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);
    QByteArray expected(24, '\0');
    expected[0] = 3;
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&http), sizeof http), expected);

    const char text[] = "{}";
    const tagVELKOR_INI_SETTING redis = MakeVelkorSetting(1, text);
    const char* bytes = reinterpret_cast<const char*>(&redis);
    QCOMPARE(bytes[0], char(1));
    QCOMPARE(QByteArray(bytes + 1, 7), QByteArray(7, '\0'));
    const char* pointer = nullptr;
    // memcpy reads the pointer out of the raw bytes, so there is no unaligned or type-punned load.
    std::memcpy(&pointer, bytes + 8, sizeof pointer);
    QVERIFY(pointer == text);
    QCOMPARE(QByteArray(bytes + 16, 8), QByteArray(8, '\0'));
}

void tst_VelkorLoader::oneFolderFileName_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("nullFolder");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("folder with its slash") << QByteArray("C:/app/") << false << "C:/app/velkord";
    // The folder is used as given, with no separator added, so "C:/app" becomes "C:/appvelkord".
    QTest::newRow("folder without its slash") << QByteArray("C:/app") << false << "C:/appvelkord";
    QTest::newRow("null folder") << QByteArray() << true << "velkord";
}

void tst_VelkorLoader::oneFolderFileName()
{
    QFETCH(QByteArray, folder);
    QFETCH(bool, nullFolder);
    QFETCH(QString, fileName);

    // CreateVelkorLoader returns the address of the holder it filled.
    QCOMPARE(CreateVelkorLoader(&m_holder, nullFolder ? nullptr : folder.constData()), &m_holder);
    QVERIFY(m_holder);
    // The null folder leaves the search to the system, which may find no
    // module at all; the name is what counts here.
    QCOMPARE(m_holder->FileName(), fileName);
}

void tst_VelkorLoader::folderListFileName_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("fileName");

    const QString moduleDir = QStringLiteral(GK_CONNECTOR_DIR "/");
    QTest::newRow("empty list") << QStringList() << "velkord";
    // When no listed folder holds the module, the name is built from the last folder, with no
    // suffix.
    QTest::newRow("no folder holds it: the last")
        << QStringList{ "/nonexistent/a/", "/nonexistent/b/" } << "/nonexistent/b/velkord";
    // A folder that holds the module yields the real file, whose name carries ".so", and the first
    // such folder in the list is the one chosen.
    QTest::newRow("the first folder that holds it")
        << QStringList{ "/nonexistent/a/", moduleDir, "/nonexistent/c/" }
        << moduleDir + "velkord.so";
}

void tst_VelkorLoader::folderListFileName()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, fileName);

    QCOMPARE(CreateVelkorLoader(&m_holder, folders), &m_holder);
    QVERIFY(m_holder);
    QCOMPARE(m_holder->FileName(), fileName);
}

void tst_VelkorLoader::holderLifecycle()
{
    tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);

    // Empty holder: nothing is made and nothing freed.
    QVERIFY(!NewVelkorConnect(&m_holder, &http));
    QVERIFY(!FreeVelkorConnect(&m_holder, nullptr));
    QVERIFY(!NewVelkorConnect(nullptr, &http));
    QVERIFY(!FreeVelkorConnect(nullptr, nullptr));

    CreateVelkorLoader(&m_holder, GK_CONNECTOR_DIR "/");
    IVelkorConnect* connector = NewVelkorConnect(&m_holder, &http);
    QVERIFY(connector);
    // The connector reports the type it was made with.
    QCOMPARE(connector->ConnectType(), 3);
    QVERIFY(connector->IsConnected());
    QVERIFY(FreeVelkorConnect(&m_holder, connector));

    tagVELKOR_INI_SETTING unknown = MakeVelkorSetting(2, nullptr);
    // Type 2 with a null text makes no connector.
    QVERIFY(!NewVelkorConnect(&m_holder, &unknown));

    // Releasing nulls the holder, and a second release or a null address does nothing.
    ReleaseVelkorLoader(&m_holder);
    QVERIFY(!m_holder);
    ReleaseVelkorLoader(&m_holder);
    QVERIFY(!m_holder);
    ReleaseVelkorLoader(nullptr);
}

void tst_VelkorLoader::missingModule()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // encodeName gives the path in the file system's 8-bit encoding, with the trailing slash that
    // the loader does not add.
    const QByteArray folder = QFile::encodeName(dir.path() + '/');
    CreateVelkorLoader(&m_holder, folder.constData());
    QVERIFY(m_holder);

    tagVELKOR_INI_SETTING http = MakeVelkorSetting(3, nullptr);
    // The empty folder holds no module, so making a connector fails and logs this debug line,
    // which ignoreMessage makes the test expect.
    QTest::ignoreMessage(QtDebugMsg, "Failed to get the export init function in module init");
    QVERIFY(!NewVelkorConnect(&m_holder, &http));
    // A loaded holder frees through its (missing) release export and says so.
    QVERIFY(FreeVelkorConnect(&m_holder, nullptr));
}

QTEST_GUILESS_MAIN(tst_VelkorLoader)
#include "tst_velkorloader.moc"

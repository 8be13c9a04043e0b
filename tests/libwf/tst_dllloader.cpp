/*
 * Tests a plugin loader template against a test plugin that each data row copies into a fresh
 * temporary directory. init makes the folders A, B and C and routes Qt messages into a list, and
 * cleanup puts the old handler back and deletes the directory. Each test installs the plugin under
 * chosen names, builds a loader, and checks four things: the file name the loader reports, whether
 * ModuleInit yields an object, the lines the loader and plugin log, and whether the library is
 * still mapped into the process.
 */
#include "dllloader.h"
#include "imainfilter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using PluginLoader = CDllLoader<IMainCallback*, IMainFilter*, IMainFilter*, void>;

// Each Qt message logged during one data row, in order; init clears it before every row.
QStringList g_messages;

// Only the text is kept, so tests match whole lines, and nothing reaches the previous handler
// while a test runs.
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

// Whether the file is mapped into this process, that is loaded.
bool isMapped(const QString& path)
{
    // A Linux file that lists each mapping of this process with the mapped file's path; if it
    // cannot be opened, the answer is false, the same as not loaded.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // canonicalFilePath resolves links so the text matches the path the kernel records; this is a
    // substring test, so a mapped path that begins with this one also counts.
    return maps.readAll().contains(QFileInfo(path).canonicalFilePath().toUtf8());
}

} // namespace

class tst_DllLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void folderList_data();
    void folderList();
    void moduleFileExists_data();
    void moduleFileExists();
    void oneFolder_data();
    void oneFolder();
    void releaseUnloads_data();
    void releaseUnloads();
    void withoutRelease();

private:
    // Entries ending in "/" such as "B/" give folder paths with a trailing slash, which the
    // loader's expected file names are built on.
    QString folder(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    bool install(const QString& source, const QString& name) const
    {
        // QFile::copy neither creates folders nor overwrites an existing file, so the parent is
        // made first and each target name is installed once.
        QDir().mkpath(QFileInfo(folder(name)).path());
        return QFile::copy(source, folder(name));
    }

    // Recreated for every row so that rows never see each other's files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The handler that was active before init; cleanup reinstalls it.
    QtMessageHandler m_previous = nullptr;
};

void tst_DllLoader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char* name : {"A", "B", "C"})
        QVERIFY(QDir().mkpath(folder(QLatin1String(name))));
    g_messages.clear();
    m_previous = qInstallMessageHandler(recordMessage);
}

void tst_DllLoader::cleanup()
{
    qInstallMessageHandler(m_previous);
    m_dir.reset();
}

// The folder-list constructor appends "d" and takes the first folder that
// holds the module, else the last one listed; a module that is not found
// leaves the loader to log the library's reason and ModuleInit to say so and
// answer null. A directory or an unreadable file of the module's name in an
// earlier folder is no module.
void tst_DllLoader::folderList_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("installedAs");
    QTest::addColumn<QString>("blocker"); // "directory" or "unreadable" at A/viVuvod.so
    QTest::addColumn<QString>("expectedFile");
    QTest::addColumn<bool>("loads");

    QTest::newRow("only in B") << QStringList{"A/", "B/", "C/"} << "B/viVuvod.so" << "" << "B/viVuvod" << true;
    QTest::newRow("in B and C: the first")
        << QStringList{"A/", "B/", "C/"} << "C/viVuvod.so" << "" << "B/viVuvod" << true;
    QTest::newRow("in none") << QStringList{"A/", "B/", "C/"} << QString() << "" << "C/viVuvod" << false;
    QTest::newRow("empty list") << QStringList() << QString() << "" << "viVuvod" << false;
    // Found on a file system that ignores case only; here the name test
    // fails and the last folder is taken.
    QTest::newRow("upper-case suffix") << QStringList{"A/", "B/"} << "A/viVuvod.SO" << "" << "B/viVuvod" << false;
    QTest::newRow("a directory of that name in A")
        << QStringList{"A/", "B/", "C/"} << "B/viVuvod.so" << "directory" << "B/viVuvod" << true;
    QTest::newRow("an unreadable file of that name in A")
        << QStringList{"A/", "B/", "C/"} << "B/viVuvod.so" << "unreadable" << "B/viVuvod" << true;
}

void tst_DllLoader::folderList()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, installedAs);
    QFETCH(QString, blocker);
    QFETCH(QString, expectedFile);
    QFETCH(bool, loads);

    // This row needs the module in two folders but the table has one column, so the copy in B is
    // added here and the column supplies the one in C.
    if (QTest::currentDataTag() == QLatin1String("in B and C: the first"))
        QVERIFY(install(QStringLiteral(GK_RECORD_PLUGIN), QStringLiteral("B/viVuvod.so")));
    if (!installedAs.isEmpty())
        QVERIFY(install(QStringLiteral(GK_RECORD_PLUGIN), installedAs));
    if (blocker == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(folder(QStringLiteral("A/viVuvod.so"))));
    } else if (blocker == QLatin1String("unreadable")) {
        QVERIFY(install(QStringLiteral(GK_RECORD_PLUGIN), QStringLiteral("A/viVuvod.so")));
        // Write-only for the owner leaves a file that exists but cannot be read; a user who reads
        // it anyway, such as root, cannot test this row.
        QVERIFY(QFile::setPermissions(folder(QStringLiteral("A/viVuvod.so")), QFile::WriteOwner));
        if (QFileInfo(folder(QStringLiteral("A/viVuvod.so"))).isReadable())
            QSKIP("this user reads files whatever their permissions");
    }
    QStringList absolute;
    for (const QString& entry : folders)
        absolute.append(folder(entry));
    // The loader gets absolute folders, so reported names begin with the temporary path; with no
    // folders the name stands alone, e.g. "viVuvo" plus "d" gives "viVuvod".
    const QString prefix = folders.isEmpty() ? QString() : m_dir->path() + QLatin1Char('/');

    auto loader = std::make_unique<PluginLoader>("viVuvo", GK_PLUGIN_CREATE, GK_PLUGIN_DELETE, absolute);
    // Once loaded, the library reports the file it actually opened.
    QCOMPARE(loader->FileName(), prefix + expectedFile + (loads ? QStringLiteral(".so") : QString()));

    IMainFilter* plugin = loader->ModuleInit(nullptr);
    QCOMPARE(plugin != nullptr, loads);
    if (loads) {
        QVERIFY(g_messages.contains(QStringLiteral("plugin: Main_Create")));
        loader->ModuleRelease(plugin);
        QVERIFY(g_messages.contains(QStringLiteral("plugin: Main_Delete")));
    } else {
        // Exactly two lines: the loader's "cannot load <path>: " with a reason after it, whose
        // wording depends on the system, then ModuleInit's failure line.
        QCOMPARE(g_messages.size(), 2);
        const QString reason = QStringLiteral("CDllLoader: cannot load %1: ").arg(prefix + expectedFile);
        QVERIFY2(g_messages.first().startsWith(reason) && g_messages.first().size() > reason.size(),
                 qPrintable(g_messages.first()));
        QCOMPARE(g_messages.last(), QStringLiteral("Failed to get the export init function in module init"));
        loader->ModuleRelease(nullptr);
    }
}

void tst_DllLoader::moduleFileExists_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");

    // Each row creates one empty file and asks for a name. A name without ".so" gets it appended,
    // but ".SO" on disk does not match. A name already ending in ".so" is used as it is, so
    // "viVuvod.so.so" is not found.
    QTest::newRow("suffix appended") << "viVuvod.so" << "viVuvod" << true;
    QTest::newRow("suffix given") << "viVuvod.so" << "viVuvod.so" << true;
    QTest::newRow("upper-case suffix given") << "viVuvod.SO" << "viVuvod.SO" << true;
    QTest::newRow("upper-case suffix found as .so") << "viVuvod.SO" << "viVuvod" << false;
    QTest::newRow("suffix inside the name") << "viVuvod.so.so" << "viVuvod.so" << false;
    QTest::newRow("other name") << "viVuvod.so" << "other" << false;
}

void tst_DllLoader::moduleFileExists()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(bool, expected);

    // An empty file is enough: only whether the name exists is checked, not whether it loads.
    QFile module(folder(QStringLiteral("B/")) + file);
    QVERIFY(module.open(QIODevice::WriteOnly));
    module.close();
    QCOMPARE(ModuleFileExists(folder(QStringLiteral("B/")), name), expected);
}

// The one-folder constructor takes the name as it stands, without "d".
void tst_DllLoader::oneFolder_data()
{
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<bool>("loads");

    QTest::newRow("null folder") << false << false;
    QTest::newRow("folder") << true << true;
}

void tst_DllLoader::oneFolder()
{
    QFETCH(bool, withFolder);
    QFETCH(bool, loads);

    QVERIFY(install(QStringLiteral(GK_RECORD_PLUGIN), QStringLiteral("B/velkord.so")));
    const QByteArray path = folder(QStringLiteral("B/")).toUtf8();
    // The char pointer comes from path, which lives until the end of the function; a null folder
    // leaves the bare name "velkord", which does not load here.
    PluginLoader loader("velkord", GK_PLUGIN_CREATE, GK_PLUGIN_DELETE,
                        withFolder ? path.constData() : nullptr);
    const QString expected = withFolder ? QString::fromUtf8(path) + QStringLiteral("velkord.so")
                                        : QStringLiteral("velkord");
    QCOMPARE(loader.FileName(), expected);
    IMainFilter* plugin = loader.ModuleInit(nullptr);
    QCOMPARE(plugin != nullptr, loads);
    loader.ModuleRelease(plugin);
}

// Deleting the loader unloads the module, unless its owner asked to keep it
// until the process ends.
void tst_DllLoader::releaseUnloads_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("unloaded with the loader") << false;
    QTest::newRow("kept loaded") << true;
}

void tst_DllLoader::releaseUnloads()
{
    QFETCH(bool, keep);
    QVERIFY(install(QStringLiteral(GK_RECORD_PLUGIN), QStringLiteral("A/viVuvod.so")));
    auto loader = std::make_unique<PluginLoader>("viVuvo", GK_PLUGIN_CREATE, GK_PLUGIN_DELETE,
                                                 QStringList{folder(QStringLiteral("A/"))});
    // The constructor already maps the library, before any ModuleInit.
    QVERIFY(isMapped(folder(QStringLiteral("A/viVuvod.so"))));
    if (keep)
        loader->KeepLoaded();
    // Both rows create and release the object, so KeepLoaded is the only difference between them.
    loader->ModuleRelease(loader->ModuleInit(nullptr));
    loader.reset();
    QCOMPARE(isMapped(folder(QStringLiteral("A/viVuvod.so"))), keep);
}

// Without "Main_Delete" the object is never freed, and the module is still
// unloaded with the loader.
void tst_DllLoader::withoutRelease()
{
    // This plugin has a create function but no delete function; its file name is "nodelete" plus
    // "d".
    QVERIFY(install(QStringLiteral(GK_NODELETE_PLUGIN), QStringLiteral("A/nodeleted.so")));
    const QString module = folder(QStringLiteral("A/nodeleted.so"));
    auto loader = std::make_unique<PluginLoader>("nodelete", GK_PLUGIN_CREATE, GK_PLUGIN_DELETE,
                                                 QStringList{folder(QStringLiteral("A/"))});
    IMainFilter* plugin = loader->ModuleInit(nullptr);
    QVERIFY(plugin);
    // Only the create line is logged: ModuleRelease finds no delete function, and the module stays
    // mapped until the loader is destroyed.
    QCOMPARE(g_messages, QStringList{"plugin: created"});
    loader->ModuleRelease(plugin);
    QVERIFY(isMapped(module));
    loader.reset();
    QCOMPARE(g_messages, QStringList{"plugin: created"});
    QVERIFY(!isMapped(module));
}

// Runs with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(tst_DllLoader)
#include "tst_dllloader.moc"

/*
 * Tests the start-up helpers: the thread-pool size chosen for a thread count and set on Qt's
 * global pool, the settings store holding version and app_dir that is rewritten only when stale,
 * and the plugins folder added beside a program's path. main points the user's configuration
 * folder at a temporary one before the application exists, so every settings row starts from an
 * isolated store.
 */
#include "gkstartup.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>

class tst_GkStartup : public QObject
{
    Q_OBJECT

private slots:
    void threadPoolSize_data();
    void threadPoolSize();
    void sizesGlobalThreadPool();
    void writesSettings_data();
    void writesSettings();
    void addsPluginsFolderBesideProgram();
};

void tst_GkStartup::threadPoolSize_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("size");
    // The table expects half the thread count, rounded down, but never below one: 3 gives 1, 5
    // gives 2.
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 1;
    QTest::newRow("3") << 3 << 1;
    QTest::newRow("4") << 4 << 2;
    QTest::newRow("5") << 5 << 2;
    QTest::newRow("8") << 8 << 4;
    QTest::newRow("16") << 16 << 8;
}

void tst_GkStartup::threadPoolSize()
{
    QFETCH(int, threads);
    QFETCH(int, size);
    QCOMPARE(threadPoolSizeFor(threads), size);
}

void tst_GkStartup::sizesGlobalThreadPool()
{
    QThreadPool::globalInstance()->setMaxThreadCount(8);
    sizeGlobalThreadPool();
    // The pool held 8 threads before the call; 4 matches the table's row for 8.
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), 4);
}

void tst_GkStartup::writesSettings_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<bool>("rewritten");

    // "%1" stands for the application's folder.
    QTest::newRow("no store yet") << QString() << QString() << true;
    // Only the version differs from the current 2.0.1, and that alone forces a rewrite.
    QTest::newRow("older version") << "1.0" << "%1" << true;
    QTest::newRow("moved folder") << "2.0.1" << "/nowhere" << true;
    // Version and folder both match, so the file must keep its inode.
    QTest::newRow("unchanged") << "2.0.1" << "%1" << false;
}

void tst_GkStartup::writesSettings()
{
    QFETCH(QString, version);
    QFETCH(QString, appDir);
    QFETCH(bool, rewritten);

    // Native format and user scope: the configuration folder of the user.
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/quaven/raridar.conf");
    QFile::remove(file);
    if (!version.isNull()) {
        QSettings before(QSettings::NativeFormat, QSettings::UserScope, "quaven", "raridar");
        before.setValue("version", version);
        before.setValue("app_dir", appDir.arg(QCoreApplication::applicationDirPath()));
    }
    // Every write replaces the file, so an untouched one keeps its inode.
    struct stat old {};
    const bool existed = ::stat(QFile::encodeName(file).constData(), &old) == 0;

    initAppInsideSettings();

    QVERIFY2(QFile::exists(file), qPrintable(file));
    struct stat now {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &now), 0);
    // A missing file counts as rewritten; otherwise only a new inode does, e.g. "unchanged"
    // expects the old inode and false.
    QCOMPARE(!existed || now.st_ino != old.st_ino, rewritten);
    // The native format here is INI text, so the file can be read back directly.
    QSettings written(file, QSettings::IniFormat);
    QCOMPARE(written.value("version").toString(), QStringLiteral("2.0.1"));
    QCOMPARE(written.value("app_dir").toString(), QCoreApplication::applicationDirPath());
    QVERIFY(!written.value("app_dir").toString().endsWith(QLatin1Char('/')));
}

void tst_GkStartup::addsPluginsFolderBesideProgram()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("plugins")));
    // The program path need not exist; only its folder's "plugins" sibling matters.
    addPluginsPath(dir.filePath(QStringLiteral("raridar")));
    QVERIFY(QCoreApplication::libraryPaths().contains(dir.filePath(QStringLiteral("plugins"))));
}

int main(int argc, char* argv[])
{
    // The settings store lives under the user's configuration folder, which
    // Qt reads once, before the first settings object.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    tst_GkStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_gkstartup.moc"

/*
 * Tests the startup helpers from gkstartup.h: the thread-pool size chosen for a thread count, how
 * it is applied to the global pool, the settings written at start, and the plugins folder found
 * beside the program. main points the user configuration folder at a temporary folder before the
 * application object exists, so the settings test writes only there.
 */
#include "gkstartup.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

class tst_GkStartup : public QObject
{
    Q_OBJECT

private slots:
    void threadPoolSize_data();
    void threadPoolSize();
    void sizesGlobalThreadPool();
    void writesSettings();
    void addsPluginsFolderBesideProgram();
};

// Each expected size is half the thread count rounded down, never below one: 3 gives 1, 5 gives 2
// and 16 gives 8.
void tst_GkStartup::threadPoolSize_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("size");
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
    // The pool starts at 8 threads, and the helper must leave it at 4.
    QThreadPool::globalInstance()->setMaxThreadCount(8);
    sizeGlobalThreadPool();
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), 4);
}

void tst_GkStartup::writesSettings()
{
    {
        QSettings stale(QSettings::NativeFormat, QSettings::UserScope, "quaven", "raridar");
        stale.setValue("version", "1.0");
        stale.setValue("app_dir", "/nowhere");
    }
    initAppInsideSettings();

    // Native format and user scope: the configuration folder of the user.
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/quaven/raridar.conf");
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QSettings written(file, QSettings::IniFormat);
    // Both stale values are replaced: 1.0 becomes 2.0.1, and /nowhere becomes the program's folder
    // with no trailing slash.
    QCOMPARE(written.value("version").toString(), QStringLiteral("2.0.1"));
    QCOMPARE(written.value("app_dir").toString(), QCoreApplication::applicationDirPath());
    QVERIFY(!written.value("app_dir").toString().endsWith(QLatin1Char('/')));
}

void tst_GkStartup::addsPluginsFolderBesideProgram()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("plugins")));
    // addPluginsPath takes a C string, and the byte array keeps it alive during the call; only the
    // folder and its plugins subfolder exist, not the program file.
    const QByteArray program = dir.filePath(QStringLiteral("raridar")).toLocal8Bit();

    addPluginsPath(program.constData());
    QVERIFY(QCoreApplication::libraryPaths().contains(dir.filePath(QStringLiteral("plugins"))));
}

int main(int argc, char* argv[])
{
    // The settings store lives under the user's configuration folder, which
    // Qt reads once, before the first settings object.
    QTemporaryDir config;
    // This is set before QApplication is built, and config keeps the folder until main returns.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    tst_GkStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_gkstartup.moc"

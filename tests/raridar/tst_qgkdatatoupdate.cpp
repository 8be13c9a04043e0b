#include "qgkdatatoupdate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

// RunUpdate starts stand-ins for the packages and the unpacker, which record
// how they were started.
class tst_QGkDataToUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keepsWhatItIsGiven();
    void runUpdate_data();
    void runUpdate();
    void startsFirstPackageEachTime();

private:
    // Copies the recorder to path (relative to the temporary folder).
    bool installStandIn(const QString& path);
    // The recorded starts, each the program path followed by the arguments,
    // the sentinel's left out.
    QList<QStringList> recorded() const;
    // Starts the sentinel directly and waits until it is recorded. A start
    // that RunUpdate did not make by then is taken as never made; the starts
    // it made may still record after the sentinel, so callers wait for the
    // number they expect.
    bool settle();

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_record;
};

void tst_QGkDataToUpdate::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_record = m_dir->filePath(QStringLiteral("record.txt"));
    // The record path goes through the environment, so the programs RunUpdate starts inherit it
    // and write into this test's folder.
    qputenv("GK_ARG_RECORD", QFile::encodeName(m_record));
    QVERIFY(installStandIn(QStringLiteral("sentinel")));
}

bool tst_QGkDataToUpdate::installStandIn(const QString& path)
{
    const QString target = m_dir->filePath(path);
    // Missing parent folders are created first, such as "my \"new\" up dates". QFile::copy returns
    // false when the target already exists.
    QDir().mkpath(QFileInfo(target).absolutePath());
    return QFile::copy(QStringLiteral(GK_ARG_RECORDER), target);
}

QList<QStringList> tst_QGkDataToUpdate::recorded() const
{
    QList<QStringList> starts;
    QFile record(m_record);
    // A missing record file means nothing has started yet, so the result is an empty list.
    if (!record.open(QIODevice::ReadOnly))
        return starts;
    for (const QByteArray& line : record.readAll().split('\n')) {
        // The trailing newline leaves an empty last piece after the split, and it is skipped here.
        if (line.isEmpty())
            continue;
        QStringList start;
        for (const QJsonValue& value : QJsonDocument::fromJson(line).array())
            start.append(value.toString());
        // Sentinel lines are dropped by comparing the first array element, the program path.
        if (start.value(0) != m_dir->filePath(QStringLiteral("sentinel")))
            starts.append(start);
    }
    return starts;
}

bool tst_QGkDataToUpdate::settle()
{
    const QString sentinel = m_dir->filePath(QStringLiteral("sentinel"));
    if (!QProcess::startDetached(sentinel, QStringList()))
        return false;
    // The sentinel starts without arguments, so its line is exactly this.
    const QByteArray line = QJsonDocument(QJsonArray{sentinel}).toJson(QJsonDocument::Compact);
    // The file is reopened every 10 ms, for up to 5 seconds, so each pass sees lines appended
    // since the last one. The result is false if the sentinel never shows.
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QFile record(m_record);
        if (record.open(QIODevice::ReadOnly) && record.readAll().split('\n').contains(line))
            return true;
        QTest::qWait(10);
    }
    return false;
}

// The getters return only what was set: the update folder keeps its trailing slash, and the
// packages stay in the order added, b.zip before a.exe, not sorted.
void tst_QGkDataToUpdate::keepsWhatItIsGiven()
{
    QGkDataToUpdate update(QStringLiteral("/opt/raridar/raridar"), nullptr);
    QCOMPARE(update.ProgramPath(), QStringLiteral("/opt/raridar/raridar"));
    QVERIFY(update.UpdateDir().isEmpty());
    QVERIFY(update.AppDir().isEmpty());
    QVERIFY(update.Packages().isEmpty());

    update.SetUpdateDir(QStringLiteral("/var/update/"));
    update.SetAppDir(QStringLiteral("/opt/raridar"));
    update.AddPackage(QStringLiteral("/var/update/b.zip"));
    update.AddPackage(QStringLiteral("/var/update/a.exe"));
    QCOMPARE(update.UpdateDir(), QStringLiteral("/var/update/"));
    QCOMPARE(update.AppDir(), QStringLiteral("/opt/raridar"));
    QCOMPARE(update.Packages(),
             QStringList({QStringLiteral("/var/update/b.zip"), QStringLiteral("/var/update/a.exe")}));
}

void tst_QGkDataToUpdate::runUpdate_data()
{
    // Folders and files are relative to the test's temporary folder; the
    // update folder is used as given, so "up" + "zlibtool.exe" is the
    // unpacker "upzlibtool.exe" beside the folder, not inside it. Each
    // expected start is the program path and its arguments, with "%1" for
    // the temporary folder.
    QTest::addColumn<QString>("updateDir");
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("programPath");
    QTest::addColumn<QStringList>("packages");
    QTest::addColumn<QStringList>("standIns");
    QTest::addColumn<QStringList>("expected");

    // The unpacker exists, yet with no package nothing starts.
    QTest::newRow("no package") << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList()
                                << QStringList{"up/zlibtool.exe"} << QStringList();
    // Only the first package counts, so b.exe is installed but never started. The unpacker gets
    // -out with the application folder, -zip with the archive and -run with the program.
    QTest::newRow("zip before exe")
        << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/a.zip", "%1/up/b.exe"}
        << QStringList{"up/zlibtool.exe", "up/b.exe"}
        << QStringList{"%1/up/zlibtool.exe", "-out", "%1/app", "-zip", "%1/up/a.zip", "-run",
                       "%1/app/raridar"};
    // The extension check ignores case, so SETUP.EXE is itself started, with no arguments.
    QTest::newRow("upper-case exe") << "%1/up/" << "%1/app" << "%1/app/raridar"
                                    << QStringList{"%1/up/SETUP.EXE"}
                                    << QStringList{"up/SETUP.EXE"} << QStringList{"%1/up/SETUP.EXE"};
    QTest::newRow("upper-case zip")
        << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/A.ZIP"}
        << QStringList{"up/zlibtool.exe"}
        << QStringList{"%1/up/zlibtool.exe", "-out", "%1/app", "-zip", "%1/up/A.ZIP", "-run",
                       "%1/app/raridar"};
    // Both the msi and the unpacker exist, and neither one starts.
    QTest::newRow("msi") << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/setup.msi"}
                         << QStringList{"up/setup.msi", "up/zlibtool.exe"} << QStringList();
    // Both unpacker places exist. The name is joined straight onto "%1/up", so the one beside the
    // folder runs.
    QTest::newRow("folder without separator")
        << "%1/up" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/a.zip"}
        << QStringList{"upzlibtool.exe", "up/zlibtool.exe"}
        << QStringList{"%1/upzlibtool.exe", "-out", "%1/app", "-zip", "%1/up/a.zip", "-run",
                       "%1/app/raridar"};
    // Every path, spaces and quotes included, must arrive as one unchanged argument.
    QTest::newRow("spaces and quotes")
        << "%1/my \"new\" up dates/" << "%1/app folder" << "%1/app folder/ra ridar"
        << QStringList{"%1/my \"new\" up dates/pkg 'v2' \"x\".zip"}
        << QStringList{"my \"new\" up dates/zlibtool.exe"}
        << QStringList{"%1/my \"new\" up dates/zlibtool.exe", "-out", "%1/app folder", "-zip",
                       "%1/my \"new\" up dates/pkg 'v2' \"x\".zip", "-run",
                       "%1/app folder/ra ridar"};
    // The package name holds a shell command, yet it must be started as one program path, and
    // nothing may run from its name.
    QTest::newRow("exe with spaces and a shell command")
        << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/set up; touch x.exe"}
        << QStringList{"up/set up; touch x.exe"} << QStringList{"%1/up/set up; touch x.exe"};
}

void tst_QGkDataToUpdate::runUpdate()
{
    QFETCH(QString, updateDir);
    QFETCH(QString, appDir);
    QFETCH(QString, programPath);
    QFETCH(QStringList, packages);
    QFETCH(QStringList, standIns);
    QFETCH(QStringList, expected);

    // arg replaces "%1" in every column with this folder.
    const QString root = m_dir->path();
    for (const QString& standIn : standIns)
        QVERIFY2(installStandIn(standIn), qPrintable(standIn));

    QGkDataToUpdate update(programPath.arg(root), nullptr);
    update.SetUpdateDir(updateDir.arg(root));
    update.SetAppDir(appDir.arg(root));
    for (const QString& package : packages)
        update.AddPackage(package.arg(root));
    update.RunUpdate();
    // The sentinel shows that the starts have had time to happen; QTRY_COMPARE then waits for the
    // one start, or confirms that none arrived.
    QVERIFY(settle());

    QTRY_COMPARE(recorded().size(), expected.isEmpty() ? 0 : 1);
    const QList<QStringList> starts = recorded();
    QStringList expectedStart;
    for (const QString& part : expected)
        expectedStart.append(part.arg(root));
    QCOMPARE(starts, expected.isEmpty() ? QList<QStringList>() : QList<QStringList>{expectedStart});
    // RunUpdate leaves the package list as it was.
    QCOMPARE(update.Packages().size(), packages.size());
    // No shell ever saw the file names.
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("x.exe"))));
}

// Two runs on one object must both start the unpacker for a.zip. b.exe, second in the list, is
// never reached, and the list is not consumed.
void tst_QGkDataToUpdate::startsFirstPackageEachTime()
{
    const QString root = m_dir->path();
    QVERIFY(installStandIn(QStringLiteral("up/zlibtool.exe")));
    QVERIFY(installStandIn(QStringLiteral("up/b.exe")));
    QGkDataToUpdate update(root + QStringLiteral("/raridar"), nullptr);
    update.SetUpdateDir(root + QStringLiteral("/up/"));
    update.SetAppDir(root);
    update.AddPackage(root + QStringLiteral("/up/a.zip"));
    update.AddPackage(root + QStringLiteral("/up/b.exe"));

    update.RunUpdate();
    update.RunUpdate();
    QVERIFY(settle());

    QTRY_COMPARE(recorded().size(), 2);
    const QList<QStringList> starts = recorded();
    QCOMPARE(starts.at(0).value(0), root + QStringLiteral("/up/zlibtool.exe"));
    QCOMPARE(starts.at(1).value(0), root + QStringLiteral("/up/zlibtool.exe"));
    // Argument 4 is the archive: 0 is the unpacker, 1 is "-out", 2 is the application folder, 3 is
    // "-zip" and 4 is a.zip.
    QCOMPARE(starts.at(0).value(4), root + QStringLiteral("/up/a.zip"));
    QCOMPARE(update.Packages(),
             QStringList({root + QStringLiteral("/up/a.zip"), root + QStringLiteral("/up/b.exe")}));
}

// The object under test needs no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(tst_QGkDataToUpdate)
#include "tst_qgkdatatoupdate.moc"

/*
 * Tests that QGkDataToUpdate keeps its settings as given, and that RunUpdate starts, for the first
 * package only, either that package itself (an exe) or the unpacker beside it (a zip), and
 * otherwise starts nothing or warns and refuses. Each test gets a fresh temporary folder from
 * init, with copies of the recorder at every path a start might reach. Each copy appends its
 * program path and arguments as a JSON line to the file named in GK_ARG_RECORD. After RunUpdate,
 * settle starts a sentinel copy and waits for its line, and recorded reads the file back without
 * it, so the rows compare exactly what was started.
 */
#include "qgkdatatoupdate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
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

    // Reset in init, so each test function and data row works in an empty folder; replacing it
    // removes the previous one.
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_record;
};

void tst_QGkDataToUpdate::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_record = m_dir->filePath(QStringLiteral("record.txt"));
    qputenv("GK_ARG_RECORD", QFile::encodeName(m_record));
    // Stand-ins in "bin" are what a lookup in PATH would find.
    static const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir->filePath(QStringLiteral("bin"))) + ':' + path);
    // At the folder root, outside both bin and up, so no row's lookup can reach it.
    QVERIFY(installStandIn(QStringLiteral("sentinel")));
}

bool tst_QGkDataToUpdate::installStandIn(const QString& path)
{
    const QString target = m_dir->filePath(path);
    // Paths such as "up/b.exe" need their folders first. The copy fails when the target exists, so
    // each path is installed once per test.
    QDir().mkpath(QFileInfo(target).absolutePath());
    return QFile::copy(QStringLiteral(GK_ARG_RECORDER), target);
}

QList<QStringList> tst_QGkDataToUpdate::recorded() const
{
    QList<QStringList> starts;
    QFile record(m_record);
    if (!record.open(QIODevice::ReadOnly))
        return starts;
    for (const QByteArray& line : record.readAll().split('\n')) {
        // The record ends with a newline, which leaves an empty last piece.
        if (line.isEmpty())
            continue;
        QStringList start;
        // A line that is not a JSON array yields an empty start, which is kept (its first value is
        // not the sentinel) and so makes the comparison fail instead of hiding the line.
        for (const QJsonValue& value : QJsonDocument::fromJson(line).array())
            start.append(value.toString());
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
    // A start that has not recorded within 5 s counts as a failure of settle.
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QFile record(m_record);
        // Whole lines are compared, so a recorded argument that merely contains the sentinel's
        // path does not match.
        if (record.open(QIODevice::ReadOnly) && record.readAll().split('\n').contains(line))
            return true;
        QTest::qWait(10);
    }
    return false;
}

void tst_QGkDataToUpdate::keepsWhatItIsGiven()
{
    QGkDataToUpdate update(QStringLiteral("/opt/raridar/raridar"), nullptr);
    QCOMPARE(update.ProgramPath(), QStringLiteral("/opt/raridar/raridar"));
    QVERIFY(update.UpdateDir().isEmpty());
    QVERIFY(update.AppDir().isEmpty());
    QVERIFY(update.Packages().isEmpty());

    // The trailing separator is kept as given.
    update.SetUpdateDir(QStringLiteral("/var/update/"));
    update.SetAppDir(QStringLiteral("/opt/raridar"));
    // Packages keep the order they were added in: b.zip stays before a.exe.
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
    // expected start is the program path and its arguments, and the warning
    // a part of the log line, with "%1" for the temporary folder. Stand-ins
    // in "bin" are in PATH.
    QTest::addColumn<QString>("updateDir");
    QTest::addColumn<QString>("appDir");
    QTest::addColumn<QString>("programPath");
    QTest::addColumn<QStringList>("packages");
    QTest::addColumn<QStringList>("standIns");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("warning");

    // The unpacker is present, yet with no package nothing starts and nothing is warned.
    QTest::newRow("no package") << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList()
                                << QStringList{"up/zlibtool.exe"} << QStringList() << QString();
    // Only the first package counts: b.exe is present and executable but never started.
    QTest::newRow("zip before exe")
        << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/a.zip", "%1/up/b.exe"}
        << QStringList{"up/zlibtool.exe", "up/b.exe", "up/a.zip"}
        << QStringList{"%1/up/zlibtool.exe", "-out", "%1/app", "-zip", "%1/up/a.zip", "-run",
                       "%1/app/raridar"}
        << QString();
    // The extension is matched without regard to case, and an exe is started with no arguments.
    QTest::newRow("upper-case exe") << "%1/up/" << "%1/app" << "%1/app/raridar"
                                    << QStringList{"%1/up/SETUP.EXE"}
                                    << QStringList{"up/SETUP.EXE"} << QStringList{"%1/up/SETUP.EXE"}
                                    << QString();
    QTest::newRow("upper-case zip")
        << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/A.ZIP"}
        << QStringList{"up/zlibtool.exe", "up/A.ZIP"}
        << QStringList{"%1/up/zlibtool.exe", "-out", "%1/app", "-zip", "%1/up/A.ZIP", "-run",
                       "%1/app/raridar"}
        << QString();
    // Neither exe nor zip: nothing starts and no warning is given, although the unpacker is there.
    QTest::newRow("msi") << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/setup.msi"}
                         << QStringList{"up/setup.msi", "up/zlibtool.exe"} << QStringList()
                         << QString();
    // "%1/up" + "zlibtool.exe" gives "%1/upzlibtool.exe", a sibling of the folder; it is refused
    // although both it and up/zlibtool.exe exist.
    QTest::newRow("folder without separator")
        << "%1/up" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/a.zip"}
        << QStringList{"upzlibtool.exe", "up/zlibtool.exe", "up/a.zip"} << QStringList()
        << "Cannot start update program %1/upzlibtool.exe: outside the update folder";
    // Arguments are passed as a list, so quotes and spaces arrive unchanged inside single
    // arguments.
    QTest::newRow("spaces and quotes")
        << "%1/my \"new\" up dates/" << "%1/app folder" << "%1/app folder/ra ridar"
        << QStringList{"%1/my \"new\" up dates/pkg 'v2' \"x\".zip"}
        << QStringList{"my \"new\" up dates/zlibtool.exe", "my \"new\" up dates/pkg 'v2' \"x\".zip"}
        << QStringList{"%1/my \"new\" up dates/zlibtool.exe", "-out", "%1/app folder", "-zip",
                       "%1/my \"new\" up dates/pkg 'v2' \"x\".zip", "-run",
                       "%1/app folder/ra ridar"}
        << QString();
    // The semicolon stays part of the file name; the check at the end of runUpdate shows no shell
    // ran "touch".
    QTest::newRow("exe with spaces and a shell command")
        << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/set up; touch x.exe"}
        << QStringList{"up/set up; touch x.exe"} << QStringList{"%1/up/set up; touch x.exe"}
        << QString();
    // Nothing is looked up in PATH or the current folder.
    QTest::newRow("no update folder")
        << "" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/a.zip"}
        << QStringList{"bin/zlibtool.exe", "up/a.zip"} << QStringList()
        << "Cannot unpack update package %1/up/a.zip: no update folder is set";
    // Refused although b.exe exists both in bin, which is on PATH, and in up.
    QTest::newRow("relative package")
        << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"b.exe"}
        << QStringList{"bin/b.exe", "up/b.exe"} << QStringList()
        << "Cannot start update program b.exe: not an absolute path";
    QTest::newRow("package outside the update folder")
        << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/../b.exe"}
        << QStringList{"b.exe", "up/b.exe"} << QStringList()
        << "Cannot start update program %1/up/../b.exe: outside the update folder";
    QTest::newRow("package that is not executable")
        << "%1/up/" << "%1/app" << "%1/app/raridar" << QStringList{"%1/up/plain.exe"}
        << QStringList{"up/plain.exe"} << QStringList()
        << "Cannot start update program %1/up/plain.exe: not an executable file";
}

void tst_QGkDataToUpdate::runUpdate()
{
    QFETCH(QString, updateDir);
    QFETCH(QString, appDir);
    QFETCH(QString, programPath);
    QFETCH(QStringList, packages);
    QFETCH(QStringList, standIns);
    QFETCH(QStringList, expected);
    QFETCH(QString, warning);

    const QString root = m_dir->path();
    for (const QString& standIn : standIns)
        QVERIFY2(installStandIn(standIn), qPrintable(standIn));
    // A package that arrived without the execute bit.
    QFile::setPermissions(m_dir->filePath(QStringLiteral("up/plain.exe")),
                          QFile::ReadOwner | QFile::WriteOwner);
    // Anchored and escaped, so the warning must begin with this text, literally, and anything may
    // follow.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(warning.arg(root))));

    QGkDataToUpdate update(programPath.arg(root), nullptr);
    // arg is applied only where "%1" appears, since QString::arg on "" or "b.exe" would emit a Qt
    // warning of its own.
    update.SetUpdateDir(updateDir.contains(QLatin1String("%1")) ? updateDir.arg(root) : updateDir);
    update.SetAppDir(appDir.arg(root));
    for (const QString& package : packages)
        update.AddPackage(package.contains(QLatin1String("%1")) ? package.arg(root) : package);
    update.RunUpdate();
    // Only after settle can an empty record be taken as "nothing was started".
    QVERIFY(settle());

    // Starts that RunUpdate made may record after the sentinel, so this waits for the expected
    // count.
    QTRY_COMPARE(recorded().size(), expected.isEmpty() ? 0 : 1);
    const QList<QStringList> starts = recorded();
    QStringList expectedStart;
    for (const QString& part : expected)
        expectedStart.append(part.contains(QLatin1String("%1")) ? part.arg(root) : part);
    QCOMPARE(starts, expected.isEmpty() ? QList<QStringList>() : QList<QStringList>{expectedStart});
    // RunUpdate leaves the package list as it was.
    QCOMPARE(update.Packages().size(), packages.size());
    // No shell ever saw the file names.
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("x.exe"))));
}

void tst_QGkDataToUpdate::startsFirstPackageEachTime()
{
    const QString root = m_dir->path();
    QVERIFY(installStandIn(QStringLiteral("up/zlibtool.exe")));
    QVERIFY(installStandIn(QStringLiteral("up/a.zip")));
    // b.exe is present so that choosing it instead of a.zip would show in the record.
    QVERIFY(installStandIn(QStringLiteral("up/b.exe")));
    QGkDataToUpdate update(root + QStringLiteral("/raridar"), nullptr);
    update.SetUpdateDir(root + QStringLiteral("/up/"));
    update.SetAppDir(root);
    update.AddPackage(root + QStringLiteral("/up/a.zip"));
    update.AddPackage(root + QStringLiteral("/up/b.exe"));

    update.RunUpdate();
    // Two runs back to back, each expected to pick the same first package.
    update.RunUpdate();
    QVERIFY(settle());

    QTRY_COMPARE(recorded().size(), 2);
    const QList<QStringList> starts = recorded();
    QCOMPARE(starts.at(0).value(0), root + QStringLiteral("/up/zlibtool.exe"));
    QCOMPARE(starts.at(1).value(0), root + QStringLiteral("/up/zlibtool.exe"));
    // Index 4 is the package after "-zip", in the order program, "-out", app folder, "-zip",
    // package.
    QCOMPARE(starts.at(0).value(4), root + QStringLiteral("/up/a.zip"));
    // The list is unchanged after both runs, which is why the second run picks a.zip again.
    QCOMPARE(update.Packages(),
             QStringList({root + QStringLiteral("/up/a.zip"), root + QStringLiteral("/up/b.exe")}));
}

// Needs an application object for the event loop that QTest::qWait and QTRY_COMPARE run.
QTEST_GUILESS_MAIN(tst_QGkDataToUpdate)
#include "tst_qgkdatatoupdate.moc"

// The README's scripts, run with stand-ins for the package tools and the
// build tools in PATH, which record how they were called: scripts/test.sh
// installs packages only when one is missing, so that a user without sudo
// can run the tests on a machine that has them all; scripts/run.sh shows the
// demo under Xvfb also as the first process of a container.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "gkshorttemporarydir.h"

namespace {

// Writes an executable script.
bool WriteProgram(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool CopyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target))
            return false;
    }
    return true;
}

bool CopyProgram(const QString& from, const QString& to)
{
    return QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to);
}

} // namespace

class tst_Scripts : public QObject
{
    Q_OBJECT

private slots:
    void testInstallsOnlyWhatIsMissing_data();
    void testInstallsOnlyWhatIsMissing();
    void runAsFirstProcess();
};

void tst_Scripts::testInstallsOnlyWhatIsMissing_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<bool>("installs");

    QTest::newRow("every package present") << QString() << false;
    QTest::newRow("one package missing") << "redis-server" << true;
}

void tst_Scripts::testInstallsOnlyWhatIsMissing()
{
    QFETCH(QString, missing);
    QFETCH(bool, installs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = dir.filePath(QStringLiteral("record"));
    const QByteArray recorder = "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"$GK_RECORD\"\n";
    // dpkg-query -W -f='${Status}' <package>: installed unless named in
    // GK_MISSING.
    const QByteArray query = "#!/bin/sh\n"
                             "for last; do :; done\n"
                             "[ \"$last\" = \"$GK_MISSING\" ] && exit 1\n"
                             "printf 'install ok installed'\n";
    const QList<QPair<QString, QByteArray>> standIns = {
        {QStringLiteral("dpkg-query"), query}, {QStringLiteral("apt-get"), recorder},
        {QStringLiteral("sudo"), recorder},    {QStringLiteral("cmake"), recorder},
        {QStringLiteral("ctest"), recorder},
    };
    for (const auto& [name, content] : standIns) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), dir.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("GK_RECORD"), record);
    environment.insert(QStringLiteral("GK_MISSING"), missing);
    QProcess script;
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(GK_SOURCE_DIR "/scripts/test.sh")});
    QVERIFY(script.waitForFinished(30000));
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 0);

    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString calls = QString::fromUtf8(file.readAll());
    QCOMPARE(calls.contains(QLatin1String("apt-get install")), installs);
    if (!installs)
        QVERIFY2(!calls.contains(QLatin1String("sudo")), qPrintable(calls));
    QVERIFY2(calls.contains(QLatin1String("ctest --test-dir build")), qPrintable(calls));
}

// Xvfb tells its parent with a signal that it is ready; the script once
// handed itself over to xvfb-run, which as the first process of a PID
// namespace never heard it and waited for good. The script runs here as that
// first process, on a copy of the built demo beside a copy of itself.
void tst_Scripts::runAsFirstProcess()
{
    for (const char* program : {"xvfb-run", "import", "unshare"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(), program);
    QStringList unshare{"--pid", "--fork", "--kill-child", "--mount-proc"};
    if (::geteuid() != 0)
        unshare = QStringList{"--user", "--map-current-user"} + unshare;
    if (QProcess::execute(QStringLiteral("unshare"), unshare + QStringList{"true"}) != 0)
        QSKIP("no PID namespace can be made here");

    QTemporaryDir dir(GkShortTemporaryTemplate(QStringLiteral("scripts")));
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/scripts")));
    QVERIFY(QFile::copy(QStringLiteral(GK_SOURCE_DIR "/scripts/run.sh"), root + QStringLiteral("/scripts/run.sh")));
    QVERIFY(CopyFolder(QStringLiteral(GK_SHELL_DIR), root + QStringLiteral("/build/shell")));
    // What an earlier run left in the build tree stays out of this one.
    for (const char* left : {"users.db", "raridar.log", "controller.log", "ui/uiedit.json"})
        QFile::remove(root + QStringLiteral("/build/shell/") + QLatin1String(left));
    QVERIFY(CopyProgram(QStringLiteral(GK_CONTROLLER), root + QStringLiteral("/build/tools/controller/gkcontroller")));
    QVERIFY(CopyProgram(QStringLiteral(GK_USER_TOOL), root + QStringLiteral("/build/tools/gkuser/gkuser")));

    // Every package is there, and the demo is built already.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(WriteProgram(bin + QStringLiteral("/dpkg-query"), "#!/bin/sh\nprintf 'install ok installed'\n"));
    QVERIFY(WriteProgram(bin + QStringLiteral("/cmake"), "#!/bin/sh\nexit 0\n"));
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess script;
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("unshare"), unshare + QStringList{"bash", root + QStringLiteral("/scripts/run.sh")});
    QVERIFY(script.waitForStarted(5000));
    const bool finished = script.waitForFinished(100000);
    const QString output = QString::fromUtf8(script.readAll());
    if (!finished)
        script.kill();
    QVERIFY2(finished, qPrintable(output));
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QVERIFY2(script.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("No display: running the demo under Xvfb.")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("The shell ended with exit code 0 after the controller's quit command.")),
             qPrintable(output));
    QFile screenshot(root + QStringLiteral("/build/demo-screenshot.png"));
    QVERIFY(screenshot.open(QIODevice::ReadOnly));
    QCOMPARE(screenshot.read(8), QByteArray("\x89PNG\r\n\x1a\n"));
}

QTEST_GUILESS_MAIN(tst_Scripts)
#include "tst_scripts.moc"

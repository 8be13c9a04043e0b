// scripts/test.sh, run with stand-ins for the package tools and the build
// tools in PATH, which record how they were called: it installs packages
// only when one is missing, so that a user without sudo can run the tests
// on a machine that has them all.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_Scripts : public QObject
{
    Q_OBJECT

private slots:
    void testInstallsOnlyWhatIsMissing_data();
    void testInstallsOnlyWhatIsMissing();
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

QTEST_GUILESS_MAIN(tst_Scripts)
#include "tst_scripts.moc"

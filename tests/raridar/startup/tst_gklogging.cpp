// The subsystems' logging categories as a user meets them: QT_LOGGING_RULES
// switches one subsystem's lines without touching another's, and Qt's
// default output, where the shell's messages go after UnInitTrace, shows
// them without a category name. A copy of this program run with "--log"
// writes the lines, so that the rules come from its environment as they
// would for the shell.

#include "gkhostlogging.h"
#include "gkstartuplogging.h"
#include "gkupdatelogging.h"
#include "qgkexetrace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <cstring>

namespace {

Q_LOGGING_CATEGORY(lcOther, "other.part")

int WriteLines(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    UnInitTrace();
    qCDebug(lcHost, "host debug line");
    qCWarning(lcHost, "host warning line");
    qCDebug(lcStartup) << "startup debug line";
    qCDebug(lcUpdate, "update debug line");
    qCDebug(lcOther, "other debug line");
    return 0;
}

} // namespace

class tst_GkLogging : public QObject
{
    Q_OBJECT

private slots:
    void rulesSwitchOneSubsystem_data();
    void rulesSwitchOneSubsystem();
};

void tst_GkLogging::rulesSwitchOneSubsystem_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("no rules")
        << QString() << QStringList {"host debug line", "host warning line", "startup debug line",
                                     "update debug line", "other.part: other debug line"};
    QTest::newRow("the host's debug lines off")
        << QStringLiteral("raridar.host.debug=false")
        << QStringList {"host warning line", "startup debug line", "update debug line",
                        "other.part: other debug line"};
    QTest::newRow("the update service's debug lines alone")
        << QStringLiteral("*.debug=false;raridar.update.debug=true")
        << QStringList {"host warning line", "update debug line"};
}

void tst_GkLogging::rulesSwitchOneSubsystem()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, lines);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_LOGGING_CONF"));
    if (!rules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);

    QProcess writer;
    writer.setProcessEnvironment(environment);
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--log")});
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitCode(), 0);
    const QString errors = QString::fromUtf8(writer.readAllStandardError());
    QCOMPARE(errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--log") == 0)
        return WriteLines(argc, argv);
    QCoreApplication app(argc, argv);
    tst_GkLogging test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gklogging.moc"

#include "gktestfiles.h"
#include "qgkexetrace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <log4cplus/initializer.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/logger.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each configuration writes "<level>|<message>" lines into its own file, so a
// test can tell which configuration was read.
QByteArray fileConfig(const QString& logFile, const char* rootLevel = "DEBUG")
{
    return QByteArray("log4cplus.rootLogger=") + rootLevel + ", F\n"
        + "log4cplus.appender.F=log4cplus::FileAppender\n"
        + "log4cplus.appender.F.File=" + QFile::encodeName(logFile) + "\n"
        + "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
        + "log4cplus.appender.F.layout.ConversionPattern=%p|%m%n\n";
}

// The expected warning of a table row: %1, %2 and %3 replaced, whichever of
// them it holds.
QString fillIn(QString text, const QString& first, const QString& second, const QString& third)
{
    return text.replace(QLatin1String("%1"), first)
        .replace(QLatin1String("%2"), second)
        .replace(QLatin1String("%3"), third);
}

// The warnings InitTrace gives when warnings and errors go to standard
// error, for fillIn: %1 is the own configuration, %2 the common one, %3 the
// temporary folder.
QString noConfigWarning()
{
    return QStringLiteral("No usable log config file (%1, %2). Will log warnings and errors to standard "
                          "error");
}

QString unopenedWarning(const QString& logFile)
{
    return QStringLiteral("Log file (%4) of log config file (%1) cannot be opened. Will log warnings and "
                          "errors to standard error")
        .replace(QLatin1String("%4"), logFile);
}

} // namespace

class tst_QGkExeTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void configFile_data();
    void configFile();
    void unusableOwnFile_data();
    void unusableOwnFile();
    void standardErrorWithoutConfig_data();
    void standardErrorWithoutConfig();
    void filesThatAreNotPlainFiles_data();
    void filesThatAreNotPlainFiles();
    void secondFailedFileRepeatsNoLine();
    void levels_data();
    void levels();
    void twoThreads();
    void crashDump_data();
    void crashDump();
    void crashDumpNameTakenByLink();

private:
    // Stops logging into the test's files and closes them, so that they can
    // be read whole.
    void stopLogging();
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Runs the crash helper with the argument in the temporary folder and
    // returns the lines it wrote to standard error, without their time
    // stamps and without log4cplus's own complaints.
    QStringList runLoggingHelper(const QString& argument);

    std::unique_ptr<log4cplus::Initializer> m_log4cplus;
    QtMessageHandler m_testHandler = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_QGkExeTrace::initTestCase()
{
    m_log4cplus = std::make_unique<log4cplus::Initializer>();
    // InitTrace installs the crash handler in this process too: should a test
    // crash, its box must not wait for a user.
    qputenv(GK_ERROR_BOX_AUTOCLOSE_ENV, "1");
    m_testHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(m_testHandler);
}

void tst_QGkExeTrace::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_QGkExeTrace::stopLogging()
{
    UnInitTrace();
    qInstallMessageHandler(m_testHandler);
    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
}

void tst_QGkExeTrace::cleanup()
{
    stopLogging();
    m_dir.reset();
}

void tst_QGkExeTrace::configFile_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("presentFile");
    QTest::addColumn<QString>("lookedFor");
    QTest::addColumn<bool>("ownUsed");

    QTest::newRow("debug build name viewerd")
        << "viewerd" << "viewer_log4cplus.properties" << "viewer" << true;
    QTest::newRow("viewer.EXE") << "viewer.EXE" << "viewer_log4cplus.properties" << "viewer" << true;
    QTest::newRow("viewerd.exe: extension, then d")
        << "viewerd.exe" << "viewer_log4cplus.properties" << "viewer" << true;
    QTest::newRow("ipad loses its d") << "ipad" << "ipa_log4cplus.properties" << "ipa" << true;
    QTest::newRow("ipad: ipad's own file is not read")
        << "ipad" << "ipad_log4cplus.properties" << "ipa" << false;
    QTest::newRow("viewerD keeps its upper-case D")
        << "viewerD" << "viewerD_log4cplus.properties" << "viewerD" << true;
    QTest::newRow("viewerD: viewer's file is not read")
        << "viewerD" << "viewer_log4cplus.properties" << "viewerD" << false;
    QTest::newRow("no file of its own") << "viewer" << QString() << "viewer" << false;
}

void tst_QGkExeTrace::configFile()
{
    QFETCH(QString, appName);
    QFETCH(QString, presentFile);
    QFETCH(QString, lookedFor);
    QFETCH(bool, ownUsed);

    if (!presentFile.isEmpty())
        QVERIFY(GkWriteFile(path(presentFile), fileConfig(path(QStringLiteral("own.log")))));
    QVERIFY(GkWriteFile(path(QStringLiteral("log4cplus.properties")),
                        fileConfig(path(QStringLiteral("common.log")))));

    InitTrace(m_dir->path(), appName);
    qDebug("probe");
    stopLogging();

    const QByteArray own = GkReadFile(path(QStringLiteral("own.log")));
    const QByteArray common = GkReadFile(path(QStringLiteral("common.log")));
    if (ownUsed) {
        QCOMPARE(own, QByteArray("DEBUG|probe\n"));
        QVERIFY(common.isEmpty());
        return;
    }
    QVERIFY(own.isEmpty());
    const QString warning = QStringLiteral("WARN|\"Log4cpp config file (%1) for this app not exist. "
                                           "Will use default log config file(%2)\"\n")
                                .arg(path(lookedFor + QStringLiteral("_log4cplus.properties")),
                                     path(QStringLiteral("log4cplus.properties")));
    QCOMPARE(QString::fromUtf8(common), warning + QStringLiteral("DEBUG|probe\n"));
}

void tst_QGkExeTrace::unusableOwnFile_data()
{
    QTest::addColumn<QByteArray>("ownContent"); // null: a folder of that name
    QTest::addColumn<bool>("commonUsed");
    // The warning; %1 is the own file, %2 the common one, %3 the temporary
    // folder.
    QTest::addColumn<QString>("warning");

    const QString notUsable = QStringLiteral("Log config file (%1) for this app not usable. "
                                             "Will use default log config file(%2)");

    QTest::newRow("empty") << QByteArray("") << true << notUsable;
    QTest::newRow("not a configuration") << QByteArray("\x89PNG\r\n\x1a\n<html>=</html>\n") << true
                                         << notUsable;
    QTest::newRow("cannot be read: a folder") << QByteArray() << true << notUsable;
    QTest::newRow("no appender") << QByteArray("log4cplus.rootLogger=DEBUG\n") << true << notUsable;
    QTest::newRow("appender of another logger only")
        << QByteArray("log4cplus.logger.other=DEBUG, F\n"
                      "log4cplus.appender.F=log4cplus::NullAppender\n")
        << true << notUsable;
    QTest::newRow("switched off on purpose") << QByteArray("log4cplus.rootLogger=OFF\n") << false
                                             << QString();
    QTest::newRow("log file that cannot be opened")
        << fileConfig(QStringLiteral("missing/own.log")) << true
        << QStringLiteral("Log file (%3/missing/own.log) of log config file (%1) cannot be opened. "
                          "Will use default log config file(%2)");
}

// An own file that gives the logger nowhere to write is passed over for the
// common file, with a warning that says so.
void tst_QGkExeTrace::unusableOwnFile()
{
    QFETCH(QByteArray, ownContent);
    QFETCH(bool, commonUsed);
    QFETCH(QString, warning);

    const QString own = path(QStringLiteral("app_log4cplus.properties"));
    if (ownContent.isNull())
        QVERIFY(QDir().mkdir(own));
    else
        QVERIFY(GkWriteFile(own, ownContent));
    QVERIFY(GkWriteFile(path(QStringLiteral("log4cplus.properties")),
                        fileConfig(path(QStringLiteral("common.log")))));

    // A relative log file is opened in the current folder.
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    InitTrace(m_dir->path(), QStringLiteral("app"));
    QDir::setCurrent(current);
    qDebug("probe");
    stopLogging();

    const QString common = QString::fromUtf8(GkReadFile(path(QStringLiteral("common.log"))));
    if (!commonUsed) {
        QCOMPARE(common, QString());
        return;
    }
    const QString line = QStringLiteral("WARN|\"%1\"\n")
                             .arg(fillIn(warning, own, path(QStringLiteral("log4cplus.properties")),
                                         m_dir->path()));
    QCOMPARE(common, line + QStringLiteral("DEBUG|probe\n"));
}

void tst_QGkExeTrace::standardErrorWithoutConfig_data()
{
    // Content of the program's own file and of the common file; null: the
    // file is missing, "/": a folder stands at its name.
    QTest::addColumn<QByteArray>("ownContent");
    QTest::addColumn<QByteArray>("commonContent");
    // The warning; %1 is the own file, %2 the common one, %3 the temporary
    // folder.
    QTest::addColumn<QString>("warning");

    const QString noConfig = noConfigWarning();
    const QString unopened = unopenedWarning(QStringLiteral("%3/missing/own.log"));
    QTest::newRow("no file at all") << QByteArray() << QByteArray() << noConfig;
    QTest::newRow("both files empty") << QByteArray("") << QByteArray("") << noConfig;
    QTest::newRow("own not a configuration, no common") << QByteArray("[section]\nkey\n")
                                                        << QByteArray() << noConfig;
    QTest::newRow("no own, common a folder") << QByteArray() << QByteArray("/") << noConfig;
    // The demo's configuration, started from a folder it cannot write in.
    QTest::newRow("own log file cannot be opened, no common")
        << fileConfig(QStringLiteral("missing/own.log")) << QByteArray() << unopened;
    QTest::newRow("own and common log files cannot be opened")
        << fileConfig(QStringLiteral("missing/own.log")) << fileConfig(QStringLiteral("missing/common.log"))
        << unopened;
}

// Without a configuration that gives the logger an appender, warnings and
// errors go to standard error, with one warning saying so; debug and info
// messages do not.
void tst_QGkExeTrace::standardErrorWithoutConfig()
{
    QFETCH(QByteArray, ownContent);
    QFETCH(QByteArray, commonContent);
    QFETCH(QString, warning);

    const QString own = path(QStringLiteral("gkcrashhelper_log4cplus.properties"));
    const QString common = path(QStringLiteral("log4cplus.properties"));
    for (const auto& [file, content] : {std::make_pair(own, ownContent), std::make_pair(common, commonContent)}) {
        if (content == "/")
            QVERIFY(QDir().mkdir(file));
        else if (!content.isNull())
            QVERIFY(GkWriteFile(file, content));
    }

    const QStringList lines = runLoggingHelper(QStringLiteral("-log"));
    const QString line = QStringLiteral("WARN  \"%1\"").arg(fillIn(warning, own, common, m_dir->path()));
    QCOMPARE(lines, QStringList({line, QStringLiteral("WARN  warning message"),
                                 QStringLiteral("ERROR critical message")}));
}

QStringList tst_QGkExeTrace::runLoggingHelper(const QString& argument)
{
    QProcess helper;
    helper.setWorkingDirectory(m_dir->path());
    helper.start(QStringLiteral(GK_CRASH_HELPER), {argument});
    // The helper needs well under a second; one that hangs on a file must
    // not hold the test for long.
    if (!helper.waitForFinished(10000)) {
        helper.kill();
        helper.waitForFinished(5000);
        return {QStringLiteral("the helper hung")};
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return {QStringLiteral("the helper failed with %1").arg(helper.exitCode())};

    QStringList lines;
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    for (const QString& line : QString::fromUtf8(helper.readAllStandardError()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1String("log4cplus:")))
            continue;
        lines << (stamp.match(line).hasMatch() ? line.mid(24) : QStringLiteral("no time stamp: ") + line);
    }
    return lines;
}

void tst_QGkExeTrace::filesThatAreNotPlainFiles_data()
{
    // What stands at the program's own log configuration and at the common
    // one: "missing", "fifo", "link to /dev/zero", or a configuration that
    // logs to a "fifo" in the folder, to "/dev/full", or to "own.log".
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("common");
    QTest::addColumn<QString>("helperArgument");
    // The warning; %1 is the own file, %2 the common one, %3 the temporary
    // folder.
    QTest::addColumn<QString>("warning");

    const QString noConfig = noConfigWarning();
    QTest::newRow("log configuration a FIFO") << "fifo" << "missing" << "-log" << noConfig;
    QTest::newRow("common log configuration a FIFO") << "missing" << "fifo" << "-log" << noConfig;
    QTest::newRow("log configuration a link to /dev/zero")
        << "link to /dev/zero" << "missing" << "-log" << noConfig;
    QTest::newRow("log file a FIFO")
        << "fifo" << "log to fifo" << "-log" << unopenedWarning(QStringLiteral("%3/fifo")).replace("%1", "%2");
    QTest::newRow("log file /dev/full")
        << "log to /dev/full" << "missing" << "-log" << unopenedWarning(QStringLiteral("/dev/full"));
    QTest::newRow("log file that cannot take more lines")
        << "log to own.log" << "missing" << "-log-small-files"
        << QStringLiteral("Log file (%3/own.log) cannot be written. Will log warnings and errors "
                          "to standard error");
}

// Log configurations and log files that are not plain files neither hang
// the start nor swallow the log: warnings and errors reach standard error.
void tst_QGkExeTrace::filesThatAreNotPlainFiles()
{
    QFETCH(QString, own);
    QFETCH(QString, common);
    QFETCH(QString, helperArgument);
    QFETCH(QString, warning);

    const QString ownFile = path(QStringLiteral("gkcrashhelper_log4cplus.properties"));
    const QString commonFile = path(QStringLiteral("log4cplus.properties"));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    for (const auto& [file, kind] : {std::make_pair(ownFile, own), std::make_pair(commonFile, common)}) {
        const QByteArray name = QFile::encodeName(file);
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == QLatin1String("link to /dev/zero"))
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        else if (kind == QLatin1String("log to fifo"))
            QVERIFY(GkWriteFile(file, fileConfig(path(QStringLiteral("fifo")))));
        else if (kind == QLatin1String("log to /dev/full"))
            QVERIFY(GkWriteFile(file, fileConfig(QStringLiteral("/dev/full"))));
        else if (kind == QLatin1String("log to own.log"))
            QVERIFY(GkWriteFile(file, fileConfig(path(QStringLiteral("own.log")))));
    }

    const QStringList lines = runLoggingHelper(helperArgument);
    const QString line = QStringLiteral("WARN  \"%1\"").arg(fillIn(warning, ownFile, commonFile, m_dir->path()));
    QCOMPARE(lines, QStringList({line, QStringLiteral("WARN  warning message"),
                                 QStringLiteral("ERROR critical message")}));
}

// Once standard error has taken over from one log file, a second file that
// fails later adds its warning there, and the line it failed on, which
// standard error already has, is not written a second time.
void tst_QGkExeTrace::secondFailedFileRepeatsNoLine()
{
    // Lines longer than the helper's 40 bytes: "long.log" fails on the debug
    // message, "errors.log", which takes errors only, on the critical one.
    const auto appender = [](const char* name, const QString& file) -> QByteArray {
        const QByteArray prefix = QByteArray("log4cplus.appender.") + name;
        return prefix + "=log4cplus::FileAppender\n" + prefix + ".File=" + QFile::encodeName(file) + "\n"
            + prefix + ".layout=log4cplus::PatternLayout\n" + prefix
            + ".layout.ConversionPattern=%p|%m|a line longer than forty bytes%n\n";
    };
    const QByteArray config = "log4cplus.rootLogger=DEBUG, E, L\n"
        + appender("E", path(QStringLiteral("errors.log"))) + "log4cplus.appender.E.Threshold=ERROR\n"
        + appender("L", path(QStringLiteral("long.log")));
    QVERIFY(GkWriteFile(path(QStringLiteral("gkcrashhelper_log4cplus.properties")), config));

    const QString warning = QStringLiteral("WARN  \"Log file (%1) cannot be written. Will log warnings and "
                                           "errors to standard error\"");
    QCOMPARE(runLoggingHelper(QStringLiteral("-log-small-files")),
             QStringList({warning.arg(path(QStringLiteral("long.log"))), QStringLiteral("WARN  warning message"),
                          QStringLiteral("ERROR critical message"),
                          warning.arg(path(QStringLiteral("errors.log")))}));
}

void tst_QGkExeTrace::levels_data()
{
    QTest::addColumn<QByteArray>("rootLevel");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");

    QTest::newRow("debug") << QByteArray("DEBUG") << int(QtDebugMsg) << "m" << "DEBUG|m\n";
    QTest::newRow("warning") << QByteArray("DEBUG") << int(QtWarningMsg) << "m" << "WARN|m\n";
    QTest::newRow("critical") << QByteArray("DEBUG") << int(QtCriticalMsg) << "m" << "ERROR|m\n";
    QTest::newRow("fatal") << QByteArray("DEBUG") << int(QtFatalMsg) << "m" << "FATAL|m\n";
    QTest::newRow("info is not logged") << QByteArray("TRACE") << int(QtInfoMsg) << "m" << "";
    QTest::newRow("debug below the root level") << QByteArray("WARN") << int(QtDebugMsg) << "m"
                                                << "";
    QTest::newRow("warning at the root level") << QByteArray("WARN") << int(QtWarningMsg) << "m"
                                               << "WARN|m\n";
    QTest::newRow("non-ASCII text as UTF-8")
        << QByteArray("DEBUG") << int(QtDebugMsg) << "登出 über" << "DEBUG|登出 über\n";
    QTest::newRow("percent signs and newlines kept")
        << QByteArray("DEBUG") << int(QtCriticalMsg) << "100% %1\nnext" << "ERROR|100% %1\nnext\n";
}

void tst_QGkExeTrace::levels()
{
    QFETCH(QByteArray, rootLevel);
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, logged);

    const QString logFile = path(QStringLiteral("app.log"));
    QVERIFY(GkWriteFile(path(QStringLiteral("app_log4cplus.properties")),
                        fileConfig(logFile, rootLevel.constData())));
    InitTrace(m_dir->path(), QStringLiteral("app"));

    switch (QtMsgType(type)) {
    case QtDebugMsg:
        qDebug().noquote() << message;
        break;
    case QtInfoMsg:
        qInfo().noquote() << message;
        break;
    case QtWarningMsg:
        qWarning().noquote() << message;
        break;
    case QtCriticalMsg:
        qCritical().noquote() << message;
        break;
    case QtFatalMsg:
        // qFatal would end the test; the handler's part is the log event.
        outputMessage(QtFatalMsg, QMessageLogContext(), message);
        break;
    }
    stopLogging();

    QCOMPARE(QString::fromUtf8(GkReadFile(logFile)), logged);
}

void tst_QGkExeTrace::twoThreads()
{
    const QString logFile = path(QStringLiteral("app.log"));
    QVERIFY(GkWriteFile(path(QStringLiteral("app_log4cplus.properties")), fileConfig(logFile)));
    InitTrace(m_dir->path(), QStringLiteral("app"));

    const int perThread = 300;
    const QString textA(4000, QLatin1Char('a'));
    const QString textB(4000, QLatin1Char('b'));
    auto writer = [perThread](const QString& text) {
        for (int i = 0; i < perThread; ++i)
            qDebug().noquote() << text;
    };
    std::unique_ptr<QThread> a(QThread::create(writer, textA));
    std::unique_ptr<QThread> b(QThread::create(writer, textB));
    a->start();
    b->start();
    QVERIFY(a->wait(30000));
    QVERIFY(b->wait(30000));
    stopLogging();

    const QStringList lines = QString::fromUtf8(GkReadFile(logFile)).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2 * perThread + 1);
    QVERIFY(lines.last().isEmpty());
    const QString lineA = QStringLiteral("DEBUG|") + textA;
    const QString lineB = QStringLiteral("DEBUG|") + textB;
    QCOMPARE(lines.count(lineA), perThread);
    QCOMPARE(lines.count(lineB), perThread);
}

void tst_QGkExeTrace::crashDump_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("signalLine");
    QTest::addColumn<QString>("addressLine");

    QTest::newRow("null pointer") << "-crash" << QStringLiteral("signal: %1 (SIGSEGV)").arg(SIGSEGV)
                                  << "fault address: 0x0";
    QTest::newRow("abort") << "-abort" << QStringLiteral("signal: %1 (SIGABRT)").arg(SIGABRT)
                           << "fault address: none";
}

void tst_QGkExeTrace::crashDump()
{
    QFETCH(QString, request);
    QFETCH(QString, signalLine);
    QFETCH(QString, addressLine);

    // Keeps the helper's own logging quiet.
    QVERIFY(GkWriteFile(path(QStringLiteral("log4cplus.properties")),
                        "log4cplus.rootLogger=OFF\n"));

    QProcess helper;
    helper.setWorkingDirectory(m_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(GK_ERROR_BOX_AUTOCLOSE_ENV), QStringLiteral("1"));
    helper.setProcessEnvironment(env);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    helper.start(QStringLiteral(GK_CRASH_HELPER), { request });
    QVERIFY2(helper.waitForFinished(30000), "the crashed helper did not end");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

    const QStringList dumps = QDir(m_dir->path()).entryList({ QStringLiteral("*.dmp") }, QDir::Files);
    QCOMPARE(dumps.size(), 1);
    const QString dump = dumps.first();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{13}\\.dmp$")).match(dump).hasMatch(),
             qPrintable(dump));
    const qint64 stamp = dump.chopped(4).toLongLong();
    QVERIFY(stamp >= before && stamp <= after);

    const QStringList lines = QString::fromUtf8(GkReadFile(path(dump))).split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 4);
    QCOMPARE(lines.at(0), signalLine);
    QCOMPARE(lines.at(1), addressLine);
    QCOMPARE(lines.at(2), QStringLiteral("backtrace:"));
    QVERIFY(!lines.at(3).isEmpty());

    // The box was shown by the helper's box process, naming the dump file.
    const QString boxOutput = QString::fromLocal8Bit(helper.readAllStandardError());
    QVERIFY2(boxOutput.contains(QStringLiteral("error ") + dump), qPrintable(boxOutput));
}

// A link planted at the dump's name must not lead the crashed process to
// write through it: the file it points to stays as it was.
void tst_QGkExeTrace::crashDumpNameTakenByLink()
{
    QVERIFY(GkWriteFile(path(QStringLiteral("log4cplus.properties")),
                        "log4cplus.rootLogger=OFF\n"));
    const QString precious = path(QStringLiteral("precious"));
    QVERIFY(GkWriteFile(precious, "keep me\n"));

    // Every name the dump may take in the next minute.
    const qint64 first = QDateTime::currentMSecsSinceEpoch();
    const qint64 last = first + 60000;
    const QByteArray target = QFile::encodeName(precious);
    for (qint64 msecs = first; msecs <= last; ++msecs) {
        const QByteArray link = QFile::encodeName(path(QString::number(msecs) + QStringLiteral(".dmp")));
        QCOMPARE(::symlink(target.constData(), link.constData()), 0);
    }

    QProcess helper;
    helper.setWorkingDirectory(m_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(GK_ERROR_BOX_AUTOCLOSE_ENV), QStringLiteral("1"));
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(GK_CRASH_HELPER), {QStringLiteral("-crash")});
    QVERIFY2(helper.waitForFinished(30000), "the crashed helper did not end");
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

    // The box names the dump all the same.
    const QString boxOutput = QString::fromLocal8Bit(helper.readAllStandardError());
    const QRegularExpressionMatch box = QRegularExpression(QStringLiteral("error (\\d{13})\\.dmp")).match(boxOutput);
    QVERIFY2(box.hasMatch(), qPrintable(boxOutput));
    const qint64 stamp = box.captured(1).toLongLong();
    QVERIFY2(stamp >= first && stamp <= last, "the crash came after the planted names");

    QCOMPARE(GkReadFile(precious), QByteArray("keep me\n"));
    QVERIFY(QFileInfo(path(box.captured(1) + QStringLiteral(".dmp"))).isSymLink());
}

QTEST_GUILESS_MAIN(tst_QGkExeTrace)
#include "tst_qgkexetrace.moc"

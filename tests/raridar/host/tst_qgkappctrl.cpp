#include "gkcontrollerprocess.h"
#include "gkshorttemporarydir.h"
#include "qgkappctrl.h"
#include "wfruntimedir.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

namespace {

struct LogEntry
{
    QtMsgType type;
    QString text;
};

QList<LogEntry> g_log;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_log.append({type, text});
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

QStringList logged(QtMsgType type)
{
    QStringList texts;
    for (const LogEntry& entry : g_log) {
        if (entry.type == type)
            texts.append(entry.text);
    }
    return texts;
}

QByteArray frame(const QJsonObject& body)
{
    GK_PROTOCOL_MESSAGE msg;
    msg.body = body;
    return *GkProtocolEnCode::enCode(msg);
}

QString compact(const QJsonObject& body)
{
    return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

using Controller = GkControllerProcess;

// The link's times in these tests, shorter than its defaults. The cases that
// time the first reconnect tick take the longer interval: their set-up must
// end before that tick, and a busy machine must not push the reconnection
// past the next one. The others reconnect sooner.
constexpr int TickReconnectMs = 4000;
constexpr int QuickReconnectMs = 1000;
constexpr int StallMs = 4000;
// Longer than any test runs: no stall can be the cause of a drop.
constexpr int NeverStallMs = 3600 * 1000;

QGkAppCtrl::Times linkTimes(int reconnectMs, int stallMs = StallMs)
{
    QGkAppCtrl::Times times;
    times.reconnectIntervalMs = reconnectMs;
    times.stalledFrameMs = stallMs;
    times.stalledWriteMs = stallMs;
    return times;
}

} // namespace

class tst_QGkAppCtrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void singleton();
    void appInfoBody();
    void timesFromConfig_data();
    void timesFromConfig();
    void heartbeat();
    void dispatch_data();
    void dispatch();
    void framesOfOneWriteInOrder();
    void quitEndsEventLoop();
    void sendMessage();
    void sendOverFrameLimit();
    void flushBeforeClose();
    void reconnectsToRestartedController();
    void reconnectsAfterControllerDrops();
    void refusedFrameDropsConnection();
    void refusesControllerOfAnotherUser();
    void commandsDuringNestedLoop();
    void controllerThatStopsReading();
    void burstToReadingController();
    void burstPastHardBound();
    void stalledFrameDropsConnection_data();
    void stalledFrameDropsConnection();
    void secondControllerRefused();

private:
    // Starts a link on this test's server name and records what it emits.
    void startLink(const QGkAppCtrl::Times& times = linkTimes(QuickReconnectMs));
    // Whether now is the first reconnect tick of a link started with
    // TickReconnectMs: not before it, and before the second one.
    bool atFirstReconnectTick() const;
    // Whether a message sent now arrives alone and whole: the stream is clean.
    bool receivesCleanStream(Controller& controller, int seq);
    // Starts the controller, then the link, and waits up to 5 s for the
    // controller's first line of the event.
    bool startLinkedTo(Controller& controller, const char* event,
                       const QGkAppCtrl::Times& times = linkTimes(QuickReconnectMs));

    // The user's runtime folder of this test and its controllers.
    QTemporaryDir m_runtime{GkShortTemporaryTemplate(QStringLiteral("appctrl"))};
    QString m_name;
    std::unique_ptr<QGkAppCtrl> m_link;
    QElapsedTimer m_started; // since startLink
    int m_quits = 0;
    QList<QSharedPointer<GK_PROTOCOL_MESSAGE>> m_messages;
};

void tst_QGkAppCtrl::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral(GK_CONTROLLER_PATH)).isExecutable(), GK_CONTROLLER_PATH);
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void tst_QGkAppCtrl::init()
{
    static int counter = 0;
    m_name = QStringLiteral("tst_qgkappctrl-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++counter);
    QCoreApplication::setApplicationName(m_name);
    m_quits = 0;
    m_messages.clear();
    g_log.clear();
    g_previousHandler = qInstallMessageHandler(recordMessage);
}

void tst_QGkAppCtrl::cleanup()
{
    m_link.reset();
    qInstallMessageHandler(g_previousHandler);
    QLocalServer::removeServer(WfLocalSocketPath(m_name));
}

void tst_QGkAppCtrl::startLink(const QGkAppCtrl::Times& times)
{
    m_link = std::make_unique<QGkAppCtrl>();
    m_link->setTimes(times);
    m_started.start();
    connect(m_link.get(), &QGkAppCtrl::sigAppQuit, this, [this] { ++m_quits; });
    connect(m_link.get(), &QGkAppCtrl::sigIPCResponse, this,
            [this](QSharedPointer<GK_PROTOCOL_MESSAGE> msg) { m_messages.append(msg); });
    m_link->init();
}

bool tst_QGkAppCtrl::atFirstReconnectTick() const
{
    // A coarse timer may fire up to 5 % early.
    const qint64 elapsed = m_started.elapsed();
    return elapsed >= TickReconnectMs * 95 / 100 && elapsed < 2 * TickReconnectMs * 95 / 100;
}

bool tst_QGkAppCtrl::startLinkedTo(Controller& controller, const char* event,
                                   const QGkAppCtrl::Times& times)
{
    if (!controller.start(m_name))
        return false;
    startLink(times);
    return controller.waitFor(QLatin1String(event), 1, 5000);
}

bool tst_QGkAppCtrl::receivesCleanStream(Controller& controller, int seq)
{
    const int before = m_messages.size();
    controller.command(QStringLiteral(R"(send {"cmd":2,"seq":%1})").arg(seq));
    return QTest::qWaitFor([&] { return m_messages.size() > before; }, 5000)
        && m_messages.size() == before + 1 && m_messages.last()->body.value("seq").toInt() == seq;
}

void tst_QGkAppCtrl::singleton()
{
    QGkAppCtrl* first = QGkAppCtrl::GetInstance();
    QVERIFY(first);
    QCOMPARE(QGkAppCtrl::GetInstance(), first);

    first->Destroy();
    QGkAppCtrl* second = QGkAppCtrl::GetInstance();
    QVERIFY(second);
    QCOMPARE(QGkAppCtrl::GetInstance(), second);
    second->Release();
}

void tst_QGkAppCtrl::appInfoBody()
{
    APP_INFO info;
    QCOMPARE(info.cmd, 1);
    info.app_name = QStringLiteral("raridar");
    info.time = 1700000000123;

    QJsonObject body{{"stale", true}};
    info.toJson(body);
    QCOMPARE(body, (QJsonObject{{"cmd", 1}, {"app_name", "raridar"}, {"time", qint64(1700000000123)}}));
}

void tst_QGkAppCtrl::timesFromConfig_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<int>("reconnectMs");
    QTest::addColumn<int>("stalledFrameMs");
    QTest::addColumn<int>("stalledWriteMs");
    QTest::addColumn<int>("warnings");

    const auto controller = [](const char* key, const QJsonValue& value) {
        return QJsonObject{{"widgets", QJsonObject{}}, {"controller", QJsonObject{{key, value}}}};
    };
    QTest::newRow("no controller object") << QJsonObject{{"widgets", QJsonObject{}}}
                                          << 5000 << 10000 << 10000 << 0;
    QTest::newRow("all three set")
        << QJsonObject{{"controller", QJsonObject{{"reconnect_interval_ms", 250},
                                                  {"stalled_frame_ms", 1500},
                                                  {"stalled_write_ms", 86400000}}}}
        << 250 << 1500 << 86400000 << 0;
    QTest::newRow("one set, the others kept") << controller("stalled_frame_ms", 1)
                                              << 5000 << 1 << 10000 << 0;
    QTest::newRow("zero") << controller("reconnect_interval_ms", 0) << 5000 << 10000 << 10000 << 1;
    QTest::newRow("negative") << controller("stalled_write_ms", -3000) << 5000 << 10000 << 10000 << 1;
    QTest::newRow("a fraction") << controller("stalled_frame_ms", 2.5) << 5000 << 10000 << 10000 << 1;
    QTest::newRow("over a day") << controller("stalled_frame_ms", 86400001) << 5000 << 10000 << 10000 << 1;
    QTest::newRow("text") << controller("reconnect_interval_ms", "3000") << 5000 << 10000 << 10000 << 1;
    QTest::newRow("null") << controller("reconnect_interval_ms", QJsonValue::Null)
                          << 5000 << 10000 << 10000 << 1;
    QTest::newRow("controller not an object") << QJsonObject{{"controller", 3000}}
                                              << 5000 << 10000 << 10000 << 1;
}

void tst_QGkAppCtrl::timesFromConfig()
{
    QFETCH(QJsonObject, config);
    QFETCH(int, reconnectMs);
    QFETCH(int, stalledFrameMs);
    QFETCH(int, stalledWriteMs);
    QFETCH(int, warnings);

    const QGkAppCtrl::Times times = QGkAppCtrl::TimesFromConfig(config);
    QCOMPARE(times.reconnectIntervalMs, reconnectMs);
    QCOMPARE(times.stalledFrameMs, stalledFrameMs);
    QCOMPARE(times.stalledWriteMs, stalledWriteMs);
    QCOMPARE(logged(QtWarningMsg).size(), warnings);
    for (const QString& warning : logged(QtWarningMsg))
        QVERIFY2(warning.contains(QLatin1String("\"controller\"")), qPrintable(warning));

    // A link takes its times when it starts, and keeps them.
    QGkAppCtrl link;
    QCOMPARE(link.times().reconnectIntervalMs, 5000);
    link.setTimes(times);
    QCOMPARE(link.times().reconnectIntervalMs, reconnectMs);
    link.init();
    link.setTimes(QGkAppCtrl::Times{7, 7, 7});
    QCOMPARE(link.times().stalledFrameMs, stalledFrameMs);
}

// Started twice, the link makes one connection and sends one application-info
// message every 500 ms, stamped with the time it leaves.
void tst_QGkAppCtrl::heartbeat()
{
    Controller controller;
    QVERIFY(controller.start(m_name));
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    startLink();
    m_link->init();

    QVERIFY(controller.waitFor("app-info", 3, 10000));
    const QList<QJsonObject> infos = controller.bodies("app-info");
    qint64 previous = started;
    for (const QJsonObject& info : infos) {
        QCOMPARE(info.keys(), (QStringList{"app_name", "cmd", "time"}));
        QCOMPARE(info.value("cmd"), QJsonValue(1));
        QCOMPARE(info.value("app_name").toString(), m_name);
        const qint64 time = qint64(info.value("time").toDouble());
        QVERIFY2(time - previous >= 400, qPrintable(QString::number(time - previous)));
        QVERIFY(time <= QDateTime::currentMSecsSinceEpoch());
        previous = time;
    }
    QCOMPARE(controller.lines("connected").size(), 1);
    QCOMPARE(logged(QtWarningMsg), QStringList());
    QCOMPARE(logged(QtCriticalMsg), QStringList());
}

void tst_QGkAppCtrl::dispatch_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("quits");
    QTest::addColumn<bool>("passedOn");

    QTest::newRow("cmd 2") << QJsonObject{{"cmd", 2}, {"camera", "cam1"}} << 0 << true;
    QTest::newRow("cmd 5") << QJsonObject{{"cmd", 5}, {"result", QJsonArray{1, 2}}} << 0 << true;
    QTest::newRow("cmd 4") << QJsonObject{{"cmd", 4}} << 1 << false;
    QTest::newRow("cmd 1") << QJsonObject{{"cmd", 1}} << 0 << false;
    QTest::newRow("cmd 3") << QJsonObject{{"cmd", 3}} << 0 << false;
    QTest::newRow("cmd 4.5") << QJsonObject{{"cmd", 4.5}} << 0 << false;
    QTest::newRow("cmd \"4\"") << QJsonObject{{"cmd", "4"}} << 0 << false;
    QTest::newRow("cmd \"2\"") << QJsonObject{{"cmd", "2"}} << 0 << false;
    QTest::newRow("cmd null") << QJsonObject{{"cmd", QJsonValue::Null}} << 0 << false;
    QTest::newRow("no cmd") << QJsonObject{{"command", 2}} << 0 << false;
}

void tst_QGkAppCtrl::dispatch()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, quits);
    QFETCH(bool, passedOn);

    // The marker message after the one under test shows that it has been
    // dispatched.
    const QJsonObject marker{{"cmd", 2}, {"marker", true}};
    Controller controller;
    QVERIFY(controller.start(m_name, {"--send", compact(body), "--send", compact(marker)}));
    startLink();

    QTRY_VERIFY(!m_messages.isEmpty() && m_messages.last()->body == marker);
    QCOMPARE(m_quits, quits);
    QCOMPARE(m_messages.size(), passedOn ? 2 : 1);
    if (passedOn) {
        QCOMPARE(m_messages.first()->body, body);
        QCOMPARE(m_messages.first()->length, quint32(QJsonDocument(body).toJson().size()));
    }
}

void tst_QGkAppCtrl::framesOfOneWriteInOrder()
{
    Controller controller;
    QVERIFY(controller.start(m_name, {"--send", R"({"cmd":2,"seq":1})", "--send",
                                      R"({"cmd":5,"seq":2})", "--send", R"({"cmd":2,"seq":3})"}));
    startLink();

    QTRY_COMPARE(m_messages.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_messages.at(i)->body.value("seq").toInt(), i + 1);
}

void tst_QGkAppCtrl::quitEndsEventLoop()
{
    Controller controller;
    QVERIFY(controller.start(m_name, {"--quit"}));
    startLink();

    QEventLoop loop;
    connect(m_link.get(), &QGkAppCtrl::sigAppQuit, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, [&loop] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);
}

void tst_QGkAppCtrl::sendMessage()
{
    Controller controller;
    QVERIFY(controller.start(m_name));
    startLink();

    GK_PROTOCOL_MESSAGE msg;
    msg.body = QJsonObject{{"cmd", 7}, {"text", "状态正常"}};
    m_link->sendMessage(msg);
    QCOMPARE(msg.length, quint32(QJsonDocument(msg.body).toJson().size()));
    QVERIFY(controller.waitFor("message", 1, 5000));
    QCOMPARE(controller.bodies("message"), QList<QJsonObject>{msg.body});
}

// What the link accepted leaves before it closes, without the event loop:
// at shut-down nothing else writes it.
void tst_QGkAppCtrl::flushBeforeClose()
{
    startLink();
    QVERIFY(m_link->flushMessages(0));

    Controller controller;
    QVERIFY(controller.start(m_name));
    m_link.reset();
    startLink();
    QVERIFY(controller.waitFor("app-info", 1, 2000));

    GK_PROTOCOL_MESSAGE big;
    big.body = QJsonObject{{"cmd", 7}, {"padding", QString(4 * 1024 * 1024, QLatin1Char('x'))}};
    m_link->sendMessage(big);
    GK_PROTOCOL_MESSAGE small;
    small.body = QJsonObject{{"cmd", 7}, {"seq", 1}};
    m_link->sendMessage(small);
    QElapsedTimer flushing;
    flushing.start();
    QVERIFY(m_link->flushMessages(5000));
    QVERIFY(flushing.elapsed() < 5000);
    // Closes the connection at once, dropping whatever still waits.
    m_link.reset();

    QVERIFY(controller.waitFor("message", 2, 10000));
    QCOMPARE(controller.bodies("message").last(), small.body);
    QCOMPARE(controller.bodies("message").first().value("padding").toString().size(), 4 * 1024 * 1024);
}

// A body over the frame limit never leaves: the controller would refuse the
// frame and drop the link, and the next message with it.
void tst_QGkAppCtrl::sendOverFrameLimit()
{
    Controller controller;
    QVERIFY(startLinkedTo(controller, "connected"));

    GK_PROTOCOL_MESSAGE big;
    big.length = 7;
    big.body = QJsonObject{{"cmd", 7}, {"pad", QString(104857600, QLatin1Char('x'))}};
    m_link->sendMessage(big);
    QCOMPARE(big.length, quint32(0));
    QCOMPARE(logged(QtWarningMsg).size(), 1);
    QVERIFY2(logged(QtWarningMsg).first().contains(QLatin1String("over the frame limit of 104857600 bytes")),
             qPrintable(logged(QtWarningMsg).first()));
    big.body = QJsonObject();

    GK_PROTOCOL_MESSAGE next;
    next.body = QJsonObject{{"cmd", 7}, {"seq", 2}};
    m_link->sendMessage(next);
    QVERIFY(controller.waitFor("message", 1, 5000));
    QCOMPARE(controller.bodies("message"), QList<QJsonObject>{next.body});
    QCOMPARE(controller.lines("disconnected").size(), 0);
}

// While nothing listens the link stays silent and sends nothing; a new
// controller is reached at the next reconnect tick, the application-info
// messages of the meantime are not sent late, and half a frame left by the
// old connection does not spoil the new one.
void tst_QGkAppCtrl::reconnectsToRestartedController()
{
    auto controller = std::make_unique<Controller>();
    QVERIFY(controller->start(m_name));
    startLink(linkTimes(TickReconnectMs));
    QVERIFY(controller->waitFor("app-info", 1, 2000));
    const QByteArray halfFrame = frame(QJsonObject{{"cmd", 2}, {"seq", 1}}).left(12);
    controller->command(QStringLiteral("raw ") + QString::fromLatin1(halfFrame.toHex()));
    QTest::qWait(200);
    controller.reset();

    QTest::qWait(1000);
    controller = std::make_unique<Controller>();
    QVERIFY(controller->start(m_name));
    const qint64 restarted = QDateTime::currentMSecsSinceEpoch();

    // The link tried once at init and tries again one interval later.
    QVERIFY(controller->waitFor("connected", 1, 2 * TickReconnectMs));
    QVERIFY2(atFirstReconnectTick(), qPrintable(QString::number(m_started.elapsed())));
    QVERIFY(controller->waitFor("app-info", 1, 5000));
    for (const QJsonObject& info : controller->bodies("app-info"))
        QVERIFY(qint64(info.value("time").toDouble()) >= restarted);
    QVERIFY(receivesCleanStream(*controller, 2));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(logged(QtWarningMsg), QStringList());
    QCOMPARE(logged(QtCriticalMsg), QStringList());
    QCOMPARE(logged(QtDebugMsg).count("QGkAppCtrl::slotDisconnected"), 1);
    QCOMPARE(logged(QtDebugMsg).count("QGkAppCtrl::slotConnected"), 1);
}

// The controller's "drop" closes the connection and keeps serving: the link
// comes back to the same controller at the next reconnect tick.
void tst_QGkAppCtrl::reconnectsAfterControllerDrops()
{
    Controller controller;
    QVERIFY(startLinkedTo(controller, "app-info", linkTimes(TickReconnectMs)));

    controller.command(QStringLiteral("drop"));
    QVERIFY(controller.waitFor("disconnected", 1, 2000));
    QTRY_COMPARE(logged(QtDebugMsg).count("QGkAppCtrl::slotDisconnected"), 1);

    // The first reconnect tick comes one interval after init.
    QVERIFY(controller.waitFor("connected", 2, 2 * TickReconnectMs));
    QVERIFY2(atFirstReconnectTick(), qPrintable(QString::number(m_started.elapsed())));
    QVERIFY(receivesCleanStream(controller, 1));
}

// A refused frame drops the connection at once; the messages before it are
// handled, the ones behind it are not, and the next connection starts a
// clean stream.
void tst_QGkAppCtrl::refusedFrameDropsConnection()
{
    Controller controller;
    QVERIFY(startLinkedTo(controller, "connected", linkTimes(TickReconnectMs)));

    QByteArray tooLong = QByteArray::fromHex("4D58270F06400001");
    const QByteArray bytes = frame(QJsonObject{{"cmd", 2}, {"seq", 1}}) + tooLong
        + frame(QJsonObject{{"cmd", 2}, {"seq", 2}});
    controller.command(QStringLiteral("raw ") + QString::fromLatin1(bytes.toHex()));

    QVERIFY(controller.waitFor("disconnected", 1, 2000));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first()->body.value("seq").toInt(), 1);
    const QStringList warnings = logged(QtWarningMsg);
    QCOMPARE(warnings.size(), 2);
    QCOMPARE(warnings.first(), QStringLiteral("Message length too long"));

    QVERIFY(controller.waitFor("connected", 2, 2 * TickReconnectMs));
    QVERIFY2(atFirstReconnectTick(), qPrintable(QString::number(m_started.elapsed())));
    QVERIFY(receivesCleanStream(controller, 3));
}

// A server of another user is dropped before anything is read from it or
// written to it, on the first attempt and on every retry.
void tst_QGkAppCtrl::refusesControllerOfAnotherUser()
{
    if (getuid() != 0)
        QSKIP("starting a controller under another user needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv (util-linux) is not installed");

    // The build tree may lie where nobody cannot reach it: run a copy. The
    // other user's controller listens in a folder of its own; its socket is
    // then moved to the name that this user's link connects to, as a
    // squatter in a shared folder would have it.
    QTemporaryDir dir(GkShortTemporaryTemplate(QStringLiteral("appctrl")));
    QVERIFY(dir.isValid());
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString program = dir.filePath(QStringLiteral("gkcontroller"));
    QVERIFY(QFile::setPermissions(dir.path(), everyone));
    QVERIFY(QFile::copy(QStringLiteral(GK_CONTROLLER_PATH), program));
    QVERIFY(QFile::setPermissions(program, everyone));
    const QString otherFolder = dir.filePath(QStringLiteral("nobody"));
    QVERIFY(QDir().mkdir(otherFolder));
    QCOMPARE(::chown(QFile::encodeName(otherFolder).constData(), 65534, 65534), 0);
    const QString otherSocket = otherFolder + QStringLiteral("/controller");

    Controller controller;
    QVERIFY(controller.start(otherSocket, {"--send", R"({"cmd":2})", "--quit"}, program,
                             QStringLiteral("nobody")));
    QVERIFY(QFile::rename(otherSocket, WfLocalSocketPath(m_name)));
    startLink(linkTimes(TickReconnectMs));
    QVERIFY(controller.waitFor("disconnected", 1, 2000));
    QVERIFY(controller.waitFor("disconnected", 2, 2 * TickReconnectMs));
    QVERIFY2(atFirstReconnectTick(), qPrintable(QString::number(m_started.elapsed())));

    QCOMPARE(m_messages.size(), 0);
    QCOMPARE(m_quits, 0);
    QCOMPARE(controller.lines("app-info").size(), 0);
    const QStringList warnings = logged(QtWarningMsg);
    QCOMPARE(warnings.size(), 2);
    for (const QString& warning : warnings)
        QVERIFY2(warning.contains("runs as user 65534"), qPrintable(warning));
}

// A message handler that runs its own event loop (a modal box) while the
// controller sends a quit: the quit is acted on as soon as the handler
// returns, not when some later frame arrives.
void tst_QGkAppCtrl::commandsDuringNestedLoop()
{
    Controller controller;
    QVERIFY(startLinkedTo(controller, "connected"));

    int quitsInHandler = -1;
    connect(m_link.get(), &QGkAppCtrl::sigIPCResponse, this,
            [&](QSharedPointer<GK_PROTOCOL_MESSAGE> msg) {
                if (!msg->body.value("modal").toBool())
                    return;
                controller.command(QStringLiteral("quit"));
                QTest::qWait(1000);
                quitsInHandler = m_quits;
            });
    controller.command(R"(send {"cmd":2,"modal":true})");

    QTRY_COMPARE_WITH_TIMEOUT(quitsInHandler, 0, 10000);
    // A link that left the bytes unread would wait for a later frame, which
    // never comes.
    QTRY_COMPARE_WITH_TIMEOUT(m_quits, 1, 10000);
}

// A controller that stops reading is dropped once more than 16 MiB wait
// unsent and it has taken nothing for the stalled-write time, and the link
// comes back to it at the next reconnect tick with a clean stream.
void tst_QGkAppCtrl::controllerThatStopsReading()
{
    Controller controller;
    QVERIFY(startLinkedTo(controller, "app-info"));
    QVERIFY(controller.signal(SIGSTOP));

    const QString warning = QStringLiteral(
        "QGkAppCtrl: the controller does not read what the shell sends, dropping the connection");
    const QString padding(256 * 1024, QLatin1Char('x'));
    QElapsedTimer stopped;
    stopped.start();
    qint64 sent = 0;
    while (sent <= 17 * 1024 * 1024) {
        GK_PROTOCOL_MESSAGE msg;
        msg.body = QJsonObject{{"cmd", 7}, {"padding", padding}};
        m_link->sendMessage(msg);
        sent += msg.length + 8;
        QCoreApplication::processEvents();
    }
    const qint64 burstMs = stopped.elapsed();
    // The heartbeats find the bytes still waiting. Not before the stalled
    // write time, and not long after it: a link that waited for the hard
    // bound alone would never drop this controller.
    QVERIFY(QTest::qWaitFor([&] { return logged(QtWarningMsg).contains(warning); },
                            burstMs + StallMs + 10000));
    const qint64 droppedAfter = stopped.elapsed();
    QVERIFY(controller.signal(SIGCONT));
    QCOMPARE(logged(QtWarningMsg), QStringList{warning});
    QVERIFY2(droppedAfter >= StallMs,
             qPrintable(QStringLiteral("%1 ms, burst %2 ms").arg(droppedAfter).arg(burstMs)));

    QVERIFY(controller.waitFor("disconnected", 1, 5000));
    QVERIFY(controller.waitFor("connected", 2, QuickReconnectMs + 5000));
    QVERIFY(receivesCleanStream(controller, 1));
}

// A burst beyond 16 MiB, sent without returning to the event loop, has had
// no chance to leave: a controller that reads it keeps its connection.
void tst_QGkAppCtrl::burstToReadingController()
{
    Controller controller;
    QVERIFY(startLinkedTo(controller, "app-info"));

    GK_PROTOCOL_MESSAGE big;
    big.body = QJsonObject{{"cmd", 7}, {"padding", QString(17 * 1024 * 1024, QLatin1Char('x'))}};
    m_link->sendMessage(big);
    GK_PROTOCOL_MESSAGE small;
    small.body = QJsonObject{{"cmd", 7}, {"seq", 1}};
    m_link->sendMessage(small);

    // The controller decodes 17 MiB of JSON and prints them as a line, which
    // the test decodes again: seconds of work on a busy machine.
    QVERIFY(controller.waitFor("message", 2, 60000));
    QCOMPARE(controller.bodies("message").last(), small.body);
    QCOMPARE(controller.lines("disconnected").size(), 0);
    QCOMPARE(logged(QtWarningMsg), QStringList());
}

// Past the bound plus one frame of the largest size (16 MiB + 8 bytes +
// 100 MiB) the link does not wait the stalled-write time that tells a
// stopped reader from a slow one: a burst beyond it drops the connection at
// once, and the next connection starts a clean stream. The controller is
// held still so that nothing leaves during the burst.
void tst_QGkAppCtrl::burstPastHardBound()
{
    // However long the burst takes on a busy machine, only the hard bound
    // can end this connection.
    Controller controller;
    QVERIFY(startLinkedTo(controller, "app-info", linkTimes(QuickReconnectMs, NeverStallMs)));
    QVERIFY(controller.signal(SIGSTOP));

    GK_PROTOCOL_MESSAGE big;
    big.body = QJsonObject{{"cmd", 7}, {"padding", QString(17 * 1024 * 1024, QLatin1Char('x'))}};
    // Seven of them (119 MiB) pass the hard bound; the eighth send finds it
    // passed.
    for (int i = 0; i < 7; ++i)
        m_link->sendMessage(big);
    QCOMPARE(logged(QtWarningMsg).size(), 0);
    m_link->sendMessage(big);
    QCOMPARE(logged(QtWarningMsg).size(), 1);
    QVERIFY(controller.signal(SIGCONT));

    QVERIFY(controller.waitFor("disconnected", 1, 10000));
    QVERIFY(controller.waitFor("connected", 2, QuickReconnectMs + 5000));
    QVERIFY(receivesCleanStream(controller, 1));
}

// A frame whose rest never comes drops the connection the stalled-frame time
// after its last byte, not after its first, whether it stops inside its
// header or inside its body, and the next connection starts a clean stream.
void tst_QGkAppCtrl::stalledFrameDropsConnection_data()
{
    QTest::addColumn<int>("firstPart"); // bytes sent at once
    QTest::addColumn<int>("lastPart");  // bytes sent a quarter of the stall later, then nothing

    QTest::newRow("inside the header") << 3 << 3;
    QTest::newRow("inside the body") << 4 << 8;
}

void tst_QGkAppCtrl::stalledFrameDropsConnection()
{
    QFETCH(int, firstPart);
    QFETCH(int, lastPart);

    Controller controller;
    QVERIFY(startLinkedTo(controller, "connected"));

    const QByteArray bytes = frame(QJsonObject{{"cmd", 2}, {"seq", 1}});
    controller.command(QStringLiteral("raw ") + QString::fromLatin1(bytes.left(firstPart).toHex()));
    // A link that counted from the first byte would drop the connection
    // three quarters of the stall after the last one.
    QTest::qWait(StallMs / 4);
    QCOMPARE(controller.lines("disconnected").size(), 0);
    controller.command(QStringLiteral("raw ") + QString::fromLatin1(bytes.mid(firstPart, lastPart).toHex()));
    QElapsedTimer lastByte;
    lastByte.start();

    // Not before the stall (a coarse timer may fire 5 % early), and within
    // one more.
    QVERIFY(controller.waitFor("disconnected", 1, 2 * StallMs));
    QVERIFY2(lastByte.elapsed() >= StallMs * 95 / 100, qPrintable(QString::number(lastByte.elapsed())));
    QCOMPARE(logged(QtWarningMsg),
             QStringList{"QGkAppCtrl: a frame from the controller stopped arriving, dropping the "
                         "connection"});
    QCOMPARE(m_messages.size(), 0);

    QVERIFY(controller.waitFor("connected", 2, QuickReconnectMs + 5000));
    QVERIFY(receivesCleanStream(controller, 2));
}

// A second controller on the name of a live one leaves it alone, so the shell
// stays with the first; a name left by a killed controller is taken over (see
// reconnectsToRestartedController).
void tst_QGkAppCtrl::secondControllerRefused()
{
    Controller first;
    QVERIFY(first.start(m_name));

    QProcess second;
    second.start(QStringLiteral(GK_CONTROLLER_PATH), {m_name});
    QVERIFY(second.waitForFinished(5000));
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()),
             QStringLiteral("error: a controller already listens on %1\n").arg(WfLocalSocketPath(m_name)));

    startLink();
    QVERIFY(first.waitFor("app-info", 1, 2000));
}

QTEST_GUILESS_MAIN(tst_QGkAppCtrl)
#include "tst_qgkappctrl.moc"

// Helper program of tst_qgkapplication. The application object reads the
// "ui" folder beside the executable and is built once per process, so every
// configuration is a copy of this program in a folder of its own, started
// once. It prints what it saw as one JSON object on stdout.
//
//   gkappprobe config                 construct the application only
//   gkappprobe lifetime               run and end an event loop, destroy the
//                                     application, then count the edit
//                                     controllers still alive
//   gkappprobe exec [options]         construct and run Exec; the event loop,
//                                     once it runs, is ended with code 7
//     --hide                          Exec(false) instead of Exec(true)
//     --appin-zero                    OnAppIn returns 0
//     --appin-load KEY                OnAppIn opens the window KEY first
//     --close KEY                     in place of ending the loop: show the
//                                     window "app_other" beside the main
//                                     window, close the window KEY, and end
//                                     the loop with code 7 only a second later
//
// Every message is collected and printed under "messages".

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "qgkapplication.h"
#include "qgkfilter.h"

// Exported by QtCore; declared in a private header only.
extern quintptr qtHookData[];

namespace {

QStringList g_messages;

void CollectMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

class ProbeApplication : public QGkApplication
{
public:
    using QGkApplication::QGkApplication;

    int appInResult = 1;
    QString appInKey;
    int appOutCode = -1;

    int OnAppIn(int) override
    {
        if (!appInKey.isEmpty())
            GetWidget(appInKey);
        return appInResult;
    }

    int OnAppOut(int exitCode) override
    {
        appOutCode = exitCode;
        return 1;
    }
};

constexpr int LoopExitCode = 7;

// Qt's object hooks, the table that object inspectors use: the entry at
// index 3 is called by every QObject constructor, the one at index 4 by
// every QObject destructor, in whatever thread. Only the objects made in
// the main thread are kept, so that counting them never touches an object
// that another thread is destroying.
constexpr int AddQObjectHook = 3;
constexpr int RemoveQObjectHook = 4;
std::mutex g_liveMutex;
std::set<QObject*> g_liveObjects;
std::thread::id g_mainThread;

void OnObjectAdded(QObject* object)
{
    if (std::this_thread::get_id() != g_mainThread)
        return;
    const std::lock_guard<std::mutex> lock(g_liveMutex);
    g_liveObjects.insert(object);
}

void OnObjectRemoved(QObject* object)
{
    const std::lock_guard<std::mutex> lock(g_liveMutex);
    g_liveObjects.erase(object);
}

int CountLive(const char* className)
{
    const std::lock_guard<std::mutex> lock(g_liveMutex);
    return int(std::count_if(g_liveObjects.cbegin(), g_liveObjects.cend(), [className](QObject* object) {
        return std::strcmp(object->metaObject()->className(), className) == 0;
    }));
}

// The application object is destroyed after its event loop has ended, as at
// the end of main; whatever it owns must go with it.
int ReportLifetime(int argc, char** argv)
{
    g_mainThread = std::this_thread::get_id();
    qtHookData[AddQObjectHook] = reinterpret_cast<quintptr>(&OnObjectAdded);
    qtHookData[RemoveQObjectHook] = reinterpret_cast<quintptr>(&OnObjectRemoved);

    QJsonObject report;
    {
        QGkFilter filter;
        ProbeApplication app(&filter, argc, argv);
        report.insert("controllersWhileRunning", CountLive("QGkUiCtrl"));
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
        app.exec();
    }
    report.insert("controllersAfter", CountLive("QGkUiCtrl"));

    qtHookData[AddQObjectHook] = 0;
    qtHookData[RemoveQObjectHook] = 0;
    const QByteArray out = QJsonDocument(report).toJson(QJsonDocument::Compact);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "lifetime") == 0)
        return ReportLifetime(argc, argv);

    qInstallMessageHandler(CollectMessage);

    QGkFilter filter;
    ProbeApplication app(&filter, argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);

    QJsonObject report;
    report.insert("appDir", app.GetAppDir());
    report.insert("dllPaths", QJsonArray::fromStringList(app.GetDllPaths()));
    report.insert("styleSheet", app.styleSheet());

    if (args.value(0) == QLatin1String("exec")) {
        app.appInResult = args.contains("--appin-zero") ? 0 : 1;
        const int loadAt = args.indexOf("--appin-load");
        if (loadAt >= 0)
            app.appInKey = args.value(loadAt + 1);

        QTimer::singleShot(0, &app, [&app, &report] {
            QWidget* main = app.GetWidget(app.MainWidgetKey());
            QWidget* first = app.GetMainWidget();
            report.insert("mainWidget", first ? first->objectName() : QString());
            report.insert("mainVisible", main && main->isVisible());
            report.insert("activation", main && app.activationWindow() == main);
            const int closeAt = app.arguments().indexOf("--close");
            if (closeAt < 0) {
                QCoreApplication::exit(LoopExitCode);
                return;
            }
            if (QWidget* other = app.GetWidget("app_other"))
                other->show();
            if (QWidget* closed = app.GetWidget(app.arguments().value(closeAt + 1)))
                closed->close();
            QTimer::singleShot(1000, &app, [] { QCoreApplication::exit(LoopExitCode); });
        });
        report.insert("result", app.Exec(!args.contains("--hide")));
        report.insert("appOut", app.appOutCode);
    }

    report.insert("messages", QJsonArray::fromStringList(g_messages));
    const QByteArray out = QJsonDocument(report).toJson(QJsonDocument::Compact);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

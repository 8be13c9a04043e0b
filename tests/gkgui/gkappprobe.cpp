// Helper program of tst_qgkapplication. The application object reads the
// "ui" folder beside the executable and is built once per process, so every
// configuration is a copy of this program in a folder of its own, started
// once. It prints what it saw as one JSON object on stdout.
//
//   gkappprobe config                 construct the application only
//   gkappprobe exec [options]         construct and run Exec; the event loop,
//                                     once it runs, is ended with code 7
//     --hide                          Exec(false) instead of Exec(true)
//     --appin-zero                    OnAppIn returns 0
//     --appin-load KEY                OnAppIn opens the window KEY first
//
// Every message is collected and printed under "messages".

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "qgkapplication.h"
#include "qgkfilter.h"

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

} // namespace

int main(int argc, char** argv)
{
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
            QCoreApplication::exit(LoopExitCode);
        });
        report.insert("result", app.Exec(!args.contains("--hide")));
        report.insert("appOut", app.appOutCode);
    }

    report.insert("messages", QJsonArray::fromStringList(g_messages));
    const QByteArray out = QJsonDocument(report).toJson(QJsonDocument::Compact);
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

// A plug-in thread that floods the host's any-thread callbacks (status text,
// thumbnail items, repaint requests) as fast as it can, against the same
// thread throttled to what the GUI thread absorbs: after every 16 rounds of
// calls it waits until the GUI thread has handled them.
//
// For each it prints the calls made, the memory added at the peak, the
// longest gap between two ticks of a 5 ms timer in the GUI thread, and how
// long the GUI thread still works off queued calls once the thread stopped,
// then the flood's figures as ratios of the throttled ones.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "qgkexeapplication.h"
#include "qgkexefilter.h"

namespace {

constexpr int kFloodMs = 2000;

qint64 RssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Figures
{
    qint64 calls = 0;
    double addedMb = 0;
    qint64 longestGapMs = 0;
    qint64 drainMs = 0;
};

Figures Run(QGkExeFilter& host, QWidget* label, bool throttled)
{
    const QIcon icon(QPixmap(32, 32));
    QObject marker;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<qint64> calls{0};

    const qint64 rssBefore = RssKb();
    qint64 rssPeak = rssBefore;
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart());
        rssPeak = std::max(rssPeak, RssKb());
    });
    sinceTick.start();
    ticker.start();

    std::thread worker([&] {
        while (!stop) {
            const qint64 n = calls++;
            host.LogString(QStringLiteral("flood %1").arg(n));
            host.ThumbnailItemAppend("thumbs_list", icon, QStringLiteral("item"));
            if (n % 64 == 63)
                host.ThumbnailItemRemove("thumbs_list");
            host.UpdateWidget(label);
            if (throttled && n % 16 == 15)
                QMetaObject::invokeMethod(&marker, [] {}, Qt::BlockingQueuedConnection);
        }
        finished = true;
    });

    QEventLoop loop;
    QTimer::singleShot(kFloodMs, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    QElapsedTimer drain;
    drain.start();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    bool drained = false;
    QMetaObject::invokeMethod(&marker, [&drained] { drained = true; }, Qt::QueuedConnection);
    while (!drained)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    Figures figures;
    figures.drainMs = drain.elapsed();
    ticker.stop();
    figures.calls = calls;
    figures.addedMb = double(rssPeak - rssBefore) / 1024.0;
    figures.longestGapMs = longest;
    host.ThumbnailItemRemove("thumbs_list");
    QCoreApplication::processEvents();
    return figures;
}

void Print(const char* label, const Figures& f)
{
    std::printf("%-10s %9lld rounds (%8.0f/s)   memory added %7.1f MB   longest GUI gap %5lld ms   "
                "queued work after stop %5lld ms\n",
                label, f.calls, f.calls * 1000.0 / kFloodMs, f.addedMb, f.longestGapMs, f.drainMs);
}

double Ratio(double flood, double throttled)
{
    return flood / std::max(throttled, 1.0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // The application reads the "ui" folder beside this program when it is
    // constructed; the plug-in folder also receives the user database.
    const QString uiDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/ui/");
    QDir(uiDir).removeRecursively();
    QDir().mkpath(uiDir);
    QTemporaryDir plugins;
    const QString dllPath = plugins.path() + QLatin1Char('/');
    const QJsonObject config{
        {"widgets", QJsonObject{{"main", "host_main"}}},
        {"dll_paths", QJsonArray{dllPath}},
        {"user", QJsonObject{{"users_db_password", "bench"}}},
    };
    QFile json(uiDir + QStringLiteral("app.json"));
    if (!QFile::copy(QStringLiteral(GK_FORM_FIXTURES_DIR "/host_main.ui"), uiDir + QStringLiteral("host_main.ui"))
        || !plugins.isValid()
        || !QFile::copy(QStringLiteral(GK_BENCH_PLUGIN), dllPath + QStringLiteral("viVuvod.so"))
        || !json.open(QIODevice::WriteOnly) || json.write(QJsonDocument(config).toJson()) < 0) {
        std::fprintf(stderr, "cannot install the forms and the plug-in\n");
        return 1;
    }
    json.close();

    QGkExeFilter host(nullptr);
    QGkExeApplication app(&host, argc, argv);
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const bool started = host.InitFilter({dllPath}) != 0;
    QWidget* main = app.GetWidget(QStringLiteral("main"));
    qInstallMessageHandler(previous);
    if (!started || !main) {
        std::fprintf(stderr, "the plug-in or the main window did not start\n");
        return 1;
    }
    main->show();
    QWidget* label = app.FindWidgets(QStringLiteral("tr_label")).value(0);
    QCoreApplication::processEvents();

    std::printf("one round: LogString, ThumbnailItemAppend, UpdateWidget, every 64th a ThumbnailItemRemove; "
                "%d ms each\n",
                kFloodMs);
    // The throttled run first: memory the flood takes is not all given back.
    const Figures throttled = Run(host, label, true);
    Print("throttled", throttled);
    const Figures flood = Run(host, label, false);
    Print("flood", flood);
    std::printf("flood / throttled: rounds %.1fx   memory added %.1fx   longest GUI gap %.1fx   "
                "queued work after stop %.1fx\n",
                Ratio(flood.calls, throttled.calls), Ratio(flood.addedMb, throttled.addedMb),
                Ratio(flood.longestGapMs, throttled.longestGapMs), Ratio(flood.drainMs, throttled.drainMs));
    host.ReleaseFilter();
    QDir(uiDir).removeRecursively();
    return 0;
}

// What a package download through the update poller and the velkord
// connector costs against the plainest download libcurl offers.
//
// A 256 MiB package is served by Python's http.server on loopback from a
// temporary folder. The connector carries its transfers on libcurl, so the
// baseline is the same transfer done bare: one blocking libcurl GET with the
// connector's 512 KiB receive buffer that writes each piece to a file. Two
// QNetworkAccessManager GETs that write each readyRead to a file, one with
// the read buffer bounded to 1 MiB and one without, run for comparison.
// The poller's figure runs from Init to the pending-package record, so it
// also holds the first tick and the version check; a second one has the
// server's entry carry the package's sha256, which the poller hashes as the
// body arrives. Times are the median of the rounds; memory is the largest
// rise of the process's peak resident size over its size before the
// download (the peak is reset before each one), taken over the rounds.

#include "pythonhttpserver.h"
#include "qgkjson.h"
#include "qgkversionupdate.h"

#include "benchstats.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Rounds = 5;
constexpr qint64 PackageBytes = 256LL * 1024 * 1024;
constexpr int BlockBytes = 1024 * 1024;
constexpr double MiB = 1024.0 * 1024.0;

struct Figures
{
    std::vector<double> ms;
    double peakMiB = 0;
};

// A field of /proc/self/status, in KiB.
qint64 StatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Starts a fresh peak and answers the resident size it starts from.
qint64 ResetPeakKiB()
{
    // Heap kept from an earlier download would hide this one's growth.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return StatusKiB("VmRSS:");
}

void Record(Figures* figures, const QElapsedTimer& timer, qint64 startKiB)
{
    figures->ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    figures->peakMiB = std::max(figures->peakMiB, (StatusKiB("VmHWM:") - startKiB) / 1024.0);
}

bool MakePackage(const QString& path, QByteArray* digest)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(BlockBytes, '\0');
    quint32 state = 12345;
    for (qint64 written = 0; written < PackageBytes; written += BlockBytes) {
        for (int i = 0; i < BlockBytes; ++i) {
            state = state * 1664525u + 1013904223u;
            block[i] = char(state >> 24);
        }
        hash.addData(block);
        if (file.write(block) != BlockBytes)
            return false;
    }
    *digest = hash.result().toHex();
    return true;
}

void BareDownload(const QString& url, const QString& target, qint64 readBufferSize,
                  Figures* figures)
{
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QNetworkAccessManager manager;
    const qint64 startKiB = ResetPeakKiB();
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    reply->setReadBufferSize(readBufferSize);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { file.write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    file.write(reply->readAll());
    file.close();
    Record(figures, timer, startKiB);
    if (reply->error() != QNetworkReply::NoError || file.size() != PackageBytes)
        std::printf("bare download failed: %s\n", qPrintable(reply->errorString()));
    delete reply;
    QFile::remove(target);
}

size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    const qint64 bytes = qint64(size * count);
    return static_cast<QFile*>(file)->write(data, bytes) == bytes ? size_t(bytes) : 0;
}

void BareCurlDownload(const QString& url, const QString& target, Figures* figures)
{
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return;
    CURL* easy = curl_easy_init();
    const qint64 startKiB = ResetPeakKiB();
    QElapsedTimer timer;
    timer.start();
    curl_easy_setopt(easy, CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &file);
    const CURLcode result = curl_easy_perform(easy);
    file.close();
    Record(figures, timer, startKiB);
    if (result != CURLE_OK || file.size() != PackageBytes)
        std::printf("bare libcurl download failed: %s\n", curl_easy_strerror(result));
    curl_easy_cleanup(easy);
    QFile::remove(target);
}

void PollerDownload(VelkorLoader** holder, const QString& appDir, Figures* figures)
{
    const QString pending = appDir + QStringLiteral("tmp_setup.bin");
    QGkVersionUpdate poller(holder, nullptr, nullptr);
    const qint64 startKiB = ResetPeakKiB();
    QElapsedTimer timer;
    timer.start();
    if (poller.Init(appDir) != QGkVersionUpdate::InitPolling)
        return;
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QFile::exists(pending) || timer.elapsed() > 120000)
            loop.quit();
    });
    watch.start(2);
    loop.exec();
    Record(figures, timer, startKiB);
    const QString package = poller.UpdateDir() + QStringLiteral("package.bin");
    if (QFileInfo(package).size() != PackageBytes)
        std::printf("poller download failed\n");
    QFile::remove(package);
    QFile::remove(pending);
}

void Print(const char* name, const Figures& figures, double baselineMs)
{
    const double ms = Median(figures.ms);
    std::printf("%-36s %7.0f ms  %5.2fx  %6.1f MiB peak added  (%.0f MiB/s)\n", name, ms,
                ms / baselineMs, figures.peakMiB, PackageBytes / MiB / (ms / 1000.0));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString serverDir = dir.path() + QStringLiteral("/srv/");
    const QString appDir = dir.path() + QStringLiteral("/app/");
    QDir().mkpath(serverDir);
    QDir().mkpath(appDir);

    QByteArray digest;
    if (!MakePackage(serverDir + QStringLiteral("package.bin"), &digest)) {
        std::printf("cannot write the package\n");
        return 1;
    }
    PythonHttpServer server;
    if (!server.Start(serverDir)) {
        std::printf("cannot start python3 -m http.server\n");
        return 1;
    }

    VelkorLoader* holder = nullptr;
    CreateVelkorLoader(&holder, GK_CONNECTOR_DIR "/");
    // Interval 1 ms: the first tick follows Init at once.
    SaveBinaryJsonFile(appDir + QStringLiteral("update.json"),
                       { { "id", "bench" }, { "version", "1.0" },
                         { "http", server.BaseUrl() }, { "interval", 1 } });
    auto writeVersionFile = [&](bool withDigest) {
        QJsonObject entry{ { "version", "2.0" }, { "package", "package.bin" } };
        if (withDigest)
            entry.insert(QStringLiteral("sha256"), QString::fromLatin1(digest));
        QFile file(serverDir + QStringLiteral("version.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(QJsonObject{ { "bench", entry } }).toJson());
    };

    curl_global_init(CURL_GLOBAL_DEFAULT);
    Figures bareCurl, bare, bounded, poller, checked;
    const QString url = server.BaseUrl() + QStringLiteral("package.bin");
    const QString bareTarget = dir.path() + QStringLiteral("/bare.bin");
    for (int round = 0; round < Rounds; ++round) {
        writeVersionFile(false);
        PollerDownload(&holder, appDir, &poller);
        BareCurlDownload(url, bareTarget, &bareCurl);
        BareDownload(url, bareTarget, 0, &bare);
        BareDownload(url, bareTarget, BlockBytes, &bounded);
        writeVersionFile(true);
        PollerDownload(&holder, appDir, &checked);
    }
    ReleaseVelkorLoader(&holder);

    std::printf("download of a %lld MiB package from loopback, median of %d rounds;\n"
                "ratios against the bare libcurl download\n",
                PackageBytes / 1024 / 1024, Rounds);
    const double baselineMs = Median(bareCurl.ms);
    Print("bare libcurl download", bareCurl, baselineMs);
    Print("Qt download, 1 MiB read buffer", bounded, baselineMs);
    Print("  the same, read buffer unbounded", bare, baselineMs);
    Print("update poller through velkord", poller, baselineMs);
    Print("update poller, sha256 checked", checked, baselineMs);
    return 0;
}

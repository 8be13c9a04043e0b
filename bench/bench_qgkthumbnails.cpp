// What the host's thumbnail bookkeeping adds to the work of a list widget.
//
// Fills a list with thumbnail items through QGkThumbnailItems, the way
// IMainCallback::ThumbnailItemAppend does, and a plain QListWidget with the
// same items, then times on both
//   - a plug-in that empties the list by hand, one row at a time from the
//     top, against the same on the plain list;
//   - ThumbnailItemRemove of every item, against QListWidget::clear() of the
//     plain list, the cheapest way Qt has to drop them all.
// Prints the median time of each and the ratio to its baseline.
//
//   bench_qgkthumbnails [items] [rounds]

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPixmap>

#include <cstdio>
#include <functional>
#include <vector>

#include "benchstats.h"
#include "qgkthumbnailitems.h"

namespace {

const QByteArray kName("thumbs");

// Milliseconds of the timed step, after an untimed fill, median of rounds.
double medianMs(int rounds, const std::function<void()>& fill, const std::function<void()>& timed)
{
    std::vector<double> perRound;
    for (int r = 0; r < rounds; ++r) {
        fill();
        QElapsedTimer timer;
        timer.start();
        timed();
        perRound.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return Median(perRound);
}

void report(const char* label, double baseMs, double shellMs)
{
    std::printf("%-36s plain QListWidget %9.1f ms   shell %9.1f ms   ratio %6.2fx\n", label, baseMs, shellMs,
                shellMs / baseMs);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    if (items <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_qgkthumbnails [items] [rounds]\n");
        return 1;
    }

    QImage pixels(16, 16, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    const QIcon icon(QPixmap::fromImage(pixels));
    const QString text = QStringLiteral("thumbnail");

    QListWidget plain;
    QListWidget watched;
    QGkThumbnailItems thumbnails;

    const auto fillPlain = [&] {
        plain.clear();
        for (int i = 0; i < items; ++i)
            plain.addItem(new QListWidgetItem(icon, text));
    };
    const auto fillWatched = [&] {
        watched.clear();
        for (int i = 0; i < items; ++i)
            thumbnails.Append(kName, &watched, icon, text);
    };
    const auto emptyByHand = [](QListWidget& list) {
        while (list.count() > 0)
            delete list.takeItem(0);
    };

    std::printf("%d items, median of %d rounds\n", items, rounds);
    // Warm both up first, so that both sides see the same machine state.
    medianMs(1, fillPlain, [&] { emptyByHand(plain); });
    medianMs(1, fillWatched, [&] { emptyByHand(watched); });

    const double plainByHand = medianMs(rounds, fillPlain, [&] { emptyByHand(plain); });
    const double watchedByHand = medianMs(rounds, fillWatched, [&] { emptyByHand(watched); });
    report("list emptied by hand, row by row", plainByHand, watchedByHand);

    const double plainClear = medianMs(rounds, fillPlain, [&] { plain.clear(); });
    int removed = 0;
    const double watchedRemove = medianMs(rounds, fillWatched, [&] { removed = thumbnails.Remove(kName); });
    report("ThumbnailItemRemove of every item", plainClear, watchedRemove);
    if (removed != items || watched.count() != 0) {
        std::fprintf(stderr, "removed %d of %d items, %d left\n", removed, items, watched.count());
        return 1;
    }
    std::printf("target: each at most 3x its baseline\n");
    return 0;
}

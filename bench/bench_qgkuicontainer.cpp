// What loading a window through the container costs over plain QUiLoader.
//
// Generates a form of 2,000 widgets (push buttons, line edits and combo
// boxes in a grid) and loads it, in alternating rounds, with a plain
// QUiLoader (the baseline) and through QGkUiContainer::GetWidget, which adds
// the wrapper substitution, the filter installation on every object and the
// caching; QGkUiLoader::LoadUi alone shows the substitution's share. Each
// window is deleted (the container's closed) between loads, outside the
// timed part. Prints the median of each and its ratio to the baseline.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUiLoader>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchstats.h"
#include "qgkfilter.h"
#include "qgkuicontainer.h"
#include "qgkuiloader.h"

namespace {

constexpr int kWidgets = 2000;
constexpr int kColumns = 40;
constexpr int kRounds = 15;

QByteArray GenerateForm()
{
    static const char* const classes[] = {"QPushButton", "QLineEdit", "QComboBox"};
    QByteArray form =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n <class>Bench</class>\n"
        " <widget class=\"QWidget\" name=\"bench\">\n  <layout class=\"QGridLayout\" name=\"grid\">\n";
    for (int i = 0; i < kWidgets; ++i) {
        const QByteArray index = QByteArray::number(i);
        form += "   <item row=\"" + QByteArray::number(i / kColumns) + "\" column=\""
            + QByteArray::number(i % kColumns) + "\">\n    <widget class=\"" + classes[i % 3]
            + "\" name=\"w" + index + "\"";
        if (i % 3 == 0)
            form += ">\n     <property name=\"text\"><string>B" + index + "</string></property>\n    </widget>\n";
        else
            form += "/>\n";
        form += "   </item>\n";
    }
    form += "  </layout>\n </widget>\n <resources/>\n <connections/>\n</ui>\n";
    return form;
}

double LoadPlain(const QString& path)
{
    QUiLoader loader;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(path));
    QElapsedTimer timer;
    timer.start();
    QWidget* window = loader.load(&file);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!window)
        qFatal("plain load failed");
    delete window;
    return ms;
}

double LoadSubstituting(const QString& uiPath)
{
    QGkUiLoader loader;
    loader.SetUiPath(uiPath);
    QElapsedTimer timer;
    timer.start();
    QWidget* window = loader.LoadUi(QStringLiteral("bench"));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!window)
        qFatal("substituting load failed");
    delete window;
    return ms;
}

double LoadThroughContainer(QGkUiContainer& container)
{
    QElapsedTimer timer;
    timer.start();
    QWidget* window = container.GetWidget(QStringLiteral("bench"));
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!window)
        qFatal("container load failed");
    container.CloseWidget(QStringLiteral("bench"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString uiPath = dir.path() + QStringLiteral("/ui/");
    QDir().mkpath(uiPath);
    QFile form(uiPath + QStringLiteral("bench.ui"));
    if (!form.open(QIODevice::WriteOnly) || form.write(GenerateForm()) < 0)
        qFatal("cannot write the form");
    form.close();

    QGkFilter filter;
    QGkUiContainer container(uiPath, &filter);

    // One untimed load each, then alternate so both see the same machine state.
    LoadPlain(form.fileName());
    LoadSubstituting(uiPath);
    LoadThroughContainer(container);
    std::vector<double> plain;
    std::vector<double> substituting;
    std::vector<double> gk;
    for (int round = 0; round < kRounds; ++round) {
        plain.push_back(LoadPlain(form.fileName()));
        substituting.push_back(LoadSubstituting(uiPath));
        gk.push_back(LoadThroughContainer(container));
    }

    const double base = Median(plain);
    const double loaderAlone = Median(substituting);
    const double withContainer = Median(gk);
    std::printf("%d widgets, median of %d loads\n", kWidgets, kRounds);
    std::printf("plain QUiLoader            %8.2f ms\n", base);
    std::printf("QGkUiLoader::LoadUi        %8.2f ms  (%.3fx)\n", loaderAlone, loaderAlone / base);
    std::printf("QGkUiContainer::GetWidget  %8.2f ms  (%.3fx)\n", withContainer, withContainer / base);
    std::printf("target: at most 1.2x plain QUiLoader\n");
    return 0;
}

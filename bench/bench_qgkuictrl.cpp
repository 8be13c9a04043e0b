// What one save of the edit contents costs over writing its file alone.
//
// Generates ten forms of 200 edit widgets each (line edits, combo boxes and
// text edits, ten to an inner group box, four inner group boxes to an outer
// one), loads them through the window container and times, in alternating
// rounds, SaveJsonFile of the whole saved object to uiedit.json (the
// baseline), QGkUiCtrl::OnSaveUiEdit with every widget unchanged (the walk
// over every window, which then finds nothing to write: the target), and
// OnSaveUiEdit after one line edit changed (the walk and the write). Prints
// the median of each and their ratios to the baseline.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchstats.h"
#include "qgkfilter.h"
#include "qgkjson.h"
#include "qgkuicontainer.h"
#include "qgkuictrl.h"

namespace {

constexpr int kWindows = 10;
constexpr int kOuterBoxes = 5;
constexpr int kInnerBoxes = 4;
constexpr int kEditsPerBox = 10;
constexpr int kEdits = kWindows * kOuterBoxes * kInnerBoxes * kEditsPerBox;
constexpr int kRounds = 51;

QByteArray GenerateForm(const QByteArray& name)
{
    QByteArray form = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n <class>" + name
        + "</class>\n <widget class=\"QWidget\" name=\"" + name
        + "\">\n  <layout class=\"QVBoxLayout\" name=\"l\">\n";
    int edit = 0;
    for (int outer = 0; outer < kOuterBoxes; ++outer) {
        const QByteArray outerName = "outer" + QByteArray::number(outer);
        form += "   <item><widget class=\"QGroupBox\" name=\"" + outerName
            + "\"><layout class=\"QVBoxLayout\" name=\"l" + outerName + "\">\n";
        for (int inner = 0; inner < kInnerBoxes; ++inner) {
            const QByteArray innerName = outerName + "_inner" + QByteArray::number(inner);
            form += "    <item><widget class=\"QGroupBox\" name=\"" + innerName
                + "\"><layout class=\"QVBoxLayout\" name=\"l" + innerName + "\">\n";
            for (int i = 0; i < kEditsPerBox; ++i, ++edit) {
                const QByteArray index = QByteArray::number(edit);
                form += "     <item>";
                switch (edit % 3) {
                case 0:
                    form += "<widget class=\"QLineEdit\" name=\"line" + index
                        + "\"><property name=\"text\"><string>value " + index
                        + "</string></property></widget>";
                    break;
                case 1:
                    form += "<widget class=\"QComboBox\" name=\"combo" + index
                        + "\"><item><property name=\"text\"><string>a</string></property></item>"
                          "<item><property name=\"text\"><string>b</string></property></item>"
                          "<property name=\"currentIndex\"><number>1</number></property></widget>";
                    break;
                default:
                    form += "<widget class=\"QTextEdit\" name=\"text" + index
                        + "\"><property name=\"plainText\"><string>some text of edit " + index
                        + "</string></property></widget>";
                    break;
                }
                form += "</item>\n";
            }
            form += "    </layout></widget></item>\n";
        }
        form += "   </layout></widget></item>\n";
    }
    form += "  </layout>\n </widget>\n <resources/>\n <connections/>\n</ui>\n";
    return form;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString uiPath = dir.path() + QStringLiteral("/ui/");
    QDir().mkpath(uiPath);
    for (int w = 0; w < kWindows; ++w) {
        const QByteArray name = "window" + QByteArray::number(w);
        QFile form(uiPath + QString::fromLatin1(name) + QStringLiteral(".ui"));
        if (!form.open(QIODevice::WriteOnly) || form.write(GenerateForm(name)) < 0)
            qFatal("cannot write the form");
    }

    QGkFilter filter;
    QGkUiContainer container(uiPath, &filter);
    for (int w = 0; w < kWindows; ++w) {
        if (!container.GetWidget(QStringLiteral("window%1").arg(w)))
            qFatal("cannot load window%d", w);
    }
    // No event loop runs here, so the controller's own timer never fires.
    QGkUiCtrl ctrl(uiPath, &container);
    const QString file = uiPath + QLatin1String(GK_UI_EDIT_FILE);

    ctrl.OnSaveUiEdit();
    const QJsonObject saved = LoadJsonFile(file);
    if (saved.size() != kWindows)
        qFatal("the save holds %d windows", saved.size());
    SaveJsonFile(file, saved);

    auto* edited = container.GetWidget(QStringLiteral("window0"))->findChild<QLineEdit*>(QStringLiteral("line0"));
    if (!edited)
        qFatal("no line edit to change");

    std::vector<double> fileOnly;
    std::vector<double> unchangedSave;
    std::vector<double> changedSave;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        timer.start();
        SaveJsonFile(file, saved);
        fileOnly.push_back(timer.nsecsElapsed() / 1e6);

        timer.start();
        ctrl.OnSaveUiEdit();
        unchangedSave.push_back(timer.nsecsElapsed() / 1e6);

        edited->setText(QStringLiteral("round %1").arg(round));
        timer.start();
        ctrl.OnSaveUiEdit();
        changedSave.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double base = Median(fileOnly);
    const double unchanged = Median(unchangedSave);
    const double changed = Median(changedSave);
    std::printf("%d edit widgets in %d windows, median of %d rounds\n", kEdits, kWindows, kRounds);
    std::printf("SaveJsonFile alone                  %8.2f ms\n", base);
    std::printf("OnSaveUiEdit, nothing changed       %8.2f ms  (%.3fx)\n", unchanged, unchanged / base);
    std::printf("OnSaveUiEdit, one line edit changed %8.2f ms  (%.3fx)\n", changed, changed / base);
    std::printf("target: nothing changed, at most 2x SaveJsonFile alone\n");
    return 0;
}

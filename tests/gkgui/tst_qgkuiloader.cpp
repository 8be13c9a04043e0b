/*
 * Checks the form loader against .ui fixtures copied into a fresh folder for each test. The checks
 * cover which class each named widget becomes, how placeholder widgets pull in other forms, and
 * which warnings a faulty form produces. init builds the fixture folder, a recording factory
 * filter and a loader set up from the folder's app.json. Constructing the filter makes it the
 * global g_pFilter, which init verifies. cleanup drops the three in reverse order of creation.
 * Warnings are matched either with QTest::ignoreMessage, which fails the test if the message never
 * comes, or with a WarningLog read after the load.
 */
#include <QtTest>

#include <QAction>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "gkformvocabulary.h"
#include "qgkfilter.h"
#include "qgkjson.h"
#include "qgkuiloader.h"
#include "uifolder.h"
#include "warninglog.h"

namespace {

// Supplies a label of its own for the element named "hooked_button".
class FactoryFilter : public QGkFilter
{
public:
    // Each CreateWidget call appends "className:name" in call order, so tests can check both the
    // first call and whether an element was asked for at all.
    QStringList asked;

    QWidget* CreateWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        asked << className + QLatin1Char(':') + name;
        // Only this name gets a widget from the hook. Every other element gets nullptr, which
        // leaves the loader's own choice; without the hook, hooked_button becomes a QGkPushButton,
        // as substitutionWithoutFilter shows.
        if (name == QLatin1String("hooked_button"))
            return new QLabel(parent);
        return nullptr;
    }
};

// findChild searches only descendants, so the root is compared first. This lets data rows name the
// top-level widget itself, such as "MainWindow" in the mainwindow form.
QWidget* Find(QWidget* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    return root->findChild<QWidget*>(name);
}

} // namespace

class tst_QGkUiLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void substitution_data();
    void substitution();
    void substitutionWithoutFilter();
    void factoryHookAskedFirst();
    void nestedForms();
    void siblingPlaceholdersOfOneForm();
    void cameraGrid();
    void actions();
    void formNames_data();
    void formNames();
    void badForms_data();
    void badForms();
    void unknownLayoutClass();
    void unknownWidgetClass();
    void selfInclusion_data();
    void selfInclusion();
    void nestedImagesFromUiFolder();
    void formMistakes_data();
    void formMistakes();
    void formMistakesWarnedOnce();
    void soundFormsWarnNothing_data();
    void soundFormsWarnNothing();
    void vocabularyListsEveryProperty();

private:
    // Temporary ui folder holding the copied fixtures; the loader's ui path and app.json both come
    // from it.
    std::unique_ptr<UiFolder> m_ui;
    std::unique_ptr<FactoryFilter> m_filter;
    std::unique_ptr<QGkUiLoader> m_loader;
};

void tst_QGkUiLoader::init()
{
    m_ui = std::make_unique<UiFolder>();
    // The folder must exist and every fixture must copy before anything loads from it.
    QVERIFY(m_ui->isValid());
    QVERIFY(m_ui->copyAllFixtures());

    m_filter = std::make_unique<FactoryFilter>();
    // Constructing the filter installs it as g_pFilter; tests that count on the hook being asked
    // rely on this.
    QCOMPARE(g_pFilter, m_filter.get());

    // An empty object means app.json was missing or unreadable, and the extend tables below would
    // then be empty too.
    const QJsonObject config = LoadJsonFile(m_ui->path() + QStringLiteral("app.json"));
    QVERIFY(!config.isEmpty());
    m_loader = std::make_unique<QGkUiLoader>();
    m_loader->SetUiPath(m_ui->path());
    // The two extend tables hold per-widget entries that choose substituted classes and their
    // settings, such as the camera grid and the configured graphics view.
    m_loader->SetExtendWidgets(config.value(QStringLiteral("extend_widgets")).toObject());
    m_loader->SetExtendGraphicsViews(config.value(QStringLiteral("extend_graphicsviews")).toObject());
}

void tst_QGkUiLoader::cleanup()
{
    // Reverse order of creation: the loader goes before the filter it may call and the folder it
    // reads.
    m_loader.reset();
    m_filter.reset();
    m_ui.reset();
}

void tst_QGkUiLoader::substitution_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");

    const QString subs = QStringLiteral("substitutions");
    // Each pair is the Qt class written in the form and the class expected after loading. The
    // widget is named "w_" plus the Qt class, so the QSpinBox row checks that w_QSpinBox became a
    // QGkSpinBox. QLabel and QFrame map to themselves.
    const char* const wrapped[][2] = {
        {"QComboBox", "QGkComboBox"},       {"QPushButton", "QGkPushButton"},
        {"QSpinBox", "QGkSpinBox"},         {"QRadioButton", "QGkRadioButton"},
        {"QCheckBox", "QGkCheckBox"},       {"QTabWidget", "QGkTabWidget"},
        {"QLineEdit", "QGkLineEdit"},       {"QSlider", "QGkSlider"},
        {"QDoubleSpinBox", "QGkDoubleSpinBox"}, {"QToolButton", "QGkToolButton"},
        {"QCustomPlot", "QGkCustomPlot"},   {"QListWidget", "QGkListWidget"},
        {"QTableWidget", "QGkTableWidget"}, {"QLabel", "QLabel"},
        {"QFrame", "QFrame"},
    };
    // The row tag is the Qt class name, so a failure names the class that was not replaced.
    for (const auto& row : wrapped) {
        QTest::newRow(row[0]) << subs << QStringLiteral("w_") + QLatin1String(row[0])
                              << QByteArray(row[1]);
    }
    // The three graphics-view rows differ only in their extend_graphicsviews entry: one
    // configured, one empty, one absent. Only the configured one becomes QGkGraphicsView.
    QTest::newRow("configured graphics view") << subs << "view_configured" << QByteArray("QGkGraphicsView");
    QTest::newRow("graphics view, empty entry") << subs << "view_empty" << QByteArray("QGraphicsView");
    QTest::newRow("graphics view, no entry") << subs << "view_plain" << QByteArray("QGraphicsView");
    // Carries the placeholder prefix but is written as a QFrame, and stays a QFrame. In
    // mainwindow, the same name on a QWidget pulls in the panel form.
    QTest::newRow("placeholder name on a QFrame") << subs << "WIDGET_UI_FILE_panel" << QByteArray("QFrame");
    QTest::newRow("listed for another class") << subs << "other_extended" << QByteArray("QWidget");
    // A placeholder whose form file does not exist leaves a plain QWidget. The next row shows that
    // when the name is also listed as a camera grid, it becomes QGkCameraesWindow instead.
    QTest::newRow("placeholder, missing file") << subs << "WIDGET_UI_FILE_missing" << QByteArray("QWidget");
    QTest::newRow("placeholder, missing file, camera listed")
        << subs << "WIDGET_UI_FILE_grid_fallback" << QByteArray("QGkCameraesWindow");
    // The class is still chosen when the camera layout text cannot be parsed as JSON.
    QTest::newRow("camera layout not JSON") << subs << "broken_grid" << QByteArray("QGkCameraesWindow");
    // The factory hook's QLabel wins over the wrapper class the loader would pick.
    QTest::newRow("supplied by the factory hook") << subs << "hooked_button" << QByteArray("QLabel");
    // A nested form is built by a loader of its own, with the same settings.
    const QString nested = QStringLiteral("extras_outer");
    // Both rows check that the nested loader sees the same extend tables as the outer one.
    QTest::newRow("camera grid in a nested form") << nested << "camera_grid" << QByteArray("QGkCameraesWindow");
    QTest::newRow("configured view in a nested form")
        << nested << "view_configured" << QByteArray("QGkGraphicsView");
    // The top-level rows rely on Find matching the root itself.
    QTest::newRow("main window") << "mainwindow" << "MainWindow" << QByteArray("QViVuvoWindow");
    QTest::newRow("dialog") << "dialog" << "dialog" << QByteArray("QDialog");
}

void tst_QGkUiLoader::substitution()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QByteArray, className);

    // LoadUi hands back the root for the caller to own; it returns nullptr on failure, as badForms
    // shows.
    std::unique_ptr<QWidget> root(m_loader->LoadUi(form));
    QVERIFY(root);
    QWidget* widget = Find(root.get(), name);
    // QVERIFY2 prints the missing name, so a failure shows which element was not found.
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(QByteArray(widget->metaObject()->className()), className);
}

void tst_QGkUiLoader::substitutionWithoutFilter()
{
    // With no filter set, the loader asks no hook: the recorder stays empty and hooked_button
    // falls back to its wrapper class. The other substitutions come out as with the filter.
    g_pFilter = nullptr;
    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("substitutions")));
    QVERIFY(root);
    QVERIFY(m_filter->asked.isEmpty());
    QCOMPARE(Find(root.get(), QStringLiteral("hooked_button"))->metaObject()->className(), "QGkPushButton");
    QCOMPARE(Find(root.get(), QStringLiteral("w_QLineEdit"))->metaObject()->className(), "QGkLineEdit");
    QCOMPARE(Find(root.get(), QStringLiteral("view_configured"))->metaObject()->className(), "QGkGraphicsView");
    QCOMPARE(Find(root.get(), QStringLiteral("WIDGET_UI_FILE_grid_fallback"))->metaObject()->className(),
             "QGkCameraesWindow");
}

void tst_QGkUiLoader::factoryHookAskedFirst()
{
    // mainwindow nests the panel and subpanel forms and holds camera_grid, so one load reaches
    // every kind of element.
    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("mainwindow")));
    QVERIFY(root);
    // Asked for every element, placeholders and the top level included, and
    // for the elements of nested forms too.
    QCOMPARE(m_filter->asked.first(), QStringLiteral("QMainWindow:MainWindow"));
    // The placeholder is asked under the QWidget class written in the form, before the nested form
    // takes its place. camera_grid, too, is asked as the QWidget the form names, though it ends up
    // a QGkCameraesWindow.
    QVERIFY(m_filter->asked.contains(QStringLiteral("QWidget:WIDGET_UI_FILE_panel")));
    QVERIFY(m_filter->asked.contains(QStringLiteral("QWidget:camera_grid")));
    QVERIFY(m_filter->asked.contains(QStringLiteral("QLineEdit:subpanel_edit")));
}

void tst_QGkUiLoader::nestedForms()
{
    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("mainwindow")));
    QVERIFY(root);

    // The panel form stands in for its placeholder, under the placeholder's
    // name and with the outer form's properties applied to it.
    QWidget* panel = Find(root.get(), QStringLiteral("WIDGET_UI_FILE_panel"));
    QVERIFY(panel);
    // The nested form's root sits where the placeholder stood, under centralwidget.
    QCOMPARE(panel->parentWidget()->objectName(), QStringLiteral("centralwidget"));
    QCOMPARE(panel->toolTip(), QStringLiteral("from the outer form"));
    QWidget* button = panel->findChild<QWidget*>(QStringLiteral("panel_button"));
    QVERIFY(button);
    QCOMPARE(button->metaObject()->className(), "QGkPushButton");
    // The nested form's widgets hang directly under the placeholder-named root, with no extra
    // layer in between.
    QCOMPARE(button->parentWidget(), panel);

    // Second level, through a placeholder written in lower case.
    QWidget* subpanel = panel->findChild<QWidget*>(QStringLiteral("widget_ui_file_subpanel"));
    // The lower-case placeholder shows that the prefix is matched whatever its case.
    QVERIFY(subpanel);
    QCOMPARE(subpanel->parentWidget(), panel);
    QWidget* edit = subpanel->findChild<QWidget*>(QStringLiteral("subpanel_edit"));
    QWidget* slider = subpanel->findChild<QWidget*>(QStringLiteral("subpanel_slider"));
    QVERIFY(edit && slider);
    QCOMPARE(edit->metaObject()->className(), "QGkLineEdit");
    QCOMPARE(slider->metaObject()->className(), "QGkSlider");
    QCOMPARE(edit->parentWidget(), subpanel);
}

void tst_QGkUiLoader::siblingPlaceholdersOfOneForm()
{
    // Including one form twice side by side is no cycle: both load.
    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("twice")));
    QVERIFY(root);
    // Both names differ from each other only in case, and both must hold a complete copy of
    // subpanel, each with its own subpanel_edit.
    for (const char* name : {"WIDGET_UI_FILE_subpanel", "Widget_Ui_File_subpanel"}) {
        QWidget* nested = Find(root.get(), QLatin1String(name));
        QVERIFY2(nested, name);
        QVERIFY2(nested->findChild<QWidget*>(QStringLiteral("subpanel_edit")), name);
    }
}

void tst_QGkUiLoader::cameraGrid()
{
    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("mainwindow")));
    QVERIFY(root);
    // The qobject_cast shows that QGkCameraesWindow is a QScrollArea.
    auto* grid = qobject_cast<QScrollArea*>(Find(root.get(), QStringLiteral("camera_grid")));
    QVERIFY(grid);
    QCOMPARE(grid->metaObject()->className(), "QGkCameraesWindow");
    QCOMPARE(grid->parentWidget()->objectName(), QStringLiteral("centralwidget"));

    // The cameras are laid out in a QGridLayout on the scroll area's content widget, one item per
    // camera: two in this fixture.
    auto* layout = qobject_cast<QGridLayout*>(grid->widget()->layout());
    QVERIFY(layout);
    QCOMPARE(layout->count(), 2);
    // Camera widgets are looked up as "QGkCamera_" plus the camera name, and their title labels as
    // "QGkCamera_titile_" plus the name.
    QWidget* cam2 = grid->findChild<QWidget*>(QStringLiteral("QGkCamera_cam2"));
    QVERIFY(cam2);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    // indexOf gives the item's index in the layout, and getItemPosition turns it into grid
    // coordinates. cam2 is expected at row 0, column 1.
    layout->getItemPosition(layout->indexOf(cam2), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(QPoint(row, column), QPoint(0, 1));
    QCOMPARE(cam2->minimumSize(), QSize(329, 269));
    auto* title = grid->findChild<QLabel*>(QStringLiteral("QGkCamera_titile_cam2"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Gate"));

    // The configured view sits in the same form.
    auto* view = qobject_cast<QGraphicsView*>(Find(root.get(), QStringLiteral("view_configured")));
    QVERIFY(view);
    // The configured view gets a scene whose object name and rect come from its entry. view_plain
    // gets no scene at all.
    QCOMPARE(view->scene()->objectName(), QStringLiteral("main_scene"));
    QCOMPARE(view->scene()->sceneRect(), QRectF(0, 0, 640, 480));
    auto* plain = qobject_cast<QGraphicsView*>(Find(root.get(), QStringLiteral("view_plain")));
    QVERIFY(plain);
    QCOMPARE(plain->metaObject()->className(), "QGraphicsView");
    QVERIFY(!plain->scene());
}

void tst_QGkUiLoader::actions()
{
    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("mainwindow")));
    QVERIFY(root);
    // Every action the form declares is created as a QGkAction.
    for (const char* name : {"action_open", "action_quit"}) {
        auto* action = root->findChild<QAction*>(QLatin1String(name));
        QVERIFY2(action, name);
        QCOMPARE(action->metaObject()->className(), "QGkAction");
    }
    QCOMPARE(root->findChild<QAction*>(QStringLiteral("action_quit"))->text(), QStringLiteral("Quit"));
    // Actions are the loader's own: the factory hook is not asked for them.
    QVERIFY(!m_filter->asked.contains(QStringLiteral("QAction:action_open")));
}

void tst_QGkUiLoader::formNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("loads");

    // The loader adds ".ui" only to a name without that suffix in any case. upper_copy thus
    // becomes upper_copy.ui, which is not the copied upper_copy.UI, and the row expects no load.
    QTest::newRow("suffix appended") << "upper_copy" << false;
    QTest::newRow("upper-case suffix kept") << "upper_copy.UI" << true;
    QTest::newRow("lower-case suffix kept") << "dialog.ui" << true;
    // A name may reach into a subfolder of the ui path.
    QTest::newRow("in a subfolder") << "forms/dialog" << true;
}

void tst_QGkUiLoader::formNames()
{
    QFETCH(QString, name);
    QFETCH(bool, loads);

    // Both copies are made for every row inside this test's own folder, so each row sees the same
    // files.
    QVERIFY(m_ui->copyFixture(QStringLiteral("dialog.ui"), QStringLiteral("upper_copy.UI")));
    QVERIFY(m_ui->copyFixture(QStringLiteral("dialog.ui"), QStringLiteral("forms/dialog.ui")));
    std::unique_ptr<QWidget> root(m_loader->LoadUi(name));
    QCOMPARE(bool(root), loads);
}

void tst_QGkUiLoader::badForms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");

    // An empty warning means the row declares no expected message; a missing file gives nullptr
    // without one.
    QTest::newRow("missing file") << "no_such_form" << QString();
    // QUiLoader's own diagnostics.
    QTest::newRow("not XML") << "notxml" << QStringLiteral("error has occurred while reading the UI file");
    QTest::newRow("unknown top element") << "unknowntop" << QStringLiteral("unable to create a widget of the class 'QNoSuchWidget'");
}

void tst_QGkUiLoader::badForms()
{
    QFETCH(QString, name);
    QFETCH(QString, warning);

    // The message is a regular expression, so it only needs to appear somewhere in the warning
    // text.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    // A broken form yields nullptr rather than a partial widget tree.
    QCOMPARE(m_loader->LoadUi(name), nullptr);
}

// A layout class Qt does not know is a configuration fault of one form: the
// form still loads, with its widgets in a vertical box, and the warning names
// the file and the class.
void tst_QGkUiLoader::unknownLayoutClass()
{
    // Two messages are expected: Qt's form builder reports the class first, then the loader adds
    // its own line naming the file.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("The layout type .QNoSuchLayout. is not supported")));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("unknownlayout\\.ui names the layout class QNoSuchLayout")));
    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("unknownlayout")));
    QVERIFY(root);
    auto* inner = root->findChild<QWidget*>(QStringLiteral("inner"));
    QVERIFY(inner);
    // The vertical box keeps the layout's object name and its items in form order.
    auto* layout = qobject_cast<QVBoxLayout*>(inner->layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("odd_layout"));
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->itemAt(0)->widget()->objectName(), QStringLiteral("first_edit"));
    QCOMPARE(layout->itemAt(1)->widget()->objectName(), QStringLiteral("second_button"));
}

// A widget class Qt cannot create (a misspelt name) leaves that widget
// out of a form that loads otherwise, and the warning names the file, the
// class and the widget.
void tst_QGkUiLoader::unknownWidgetClass()
{
    // The broken form is written at test time from a sound fixture. Checking the exact text first
    // makes a changed fixture fail here, instead of the test passing with nothing misspelt.
    QFile fixture(m_ui->path() + QStringLiteral("edit_form.ui"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QByteArray form = fixture.readAll();
    QVERIFY(form.contains(R"(class="QLineEdit" name="lineEdit")"));
    form.replace(R"(class="QLineEdit" name="lineEdit")", R"(class="QLineEdt" name="lineEdit")");
    QVERIFY(m_ui->writeFile(QStringLiteral("misspelt.ui"), form));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unable to create a widget of the class 'QLineEdt'")));
    // Anchored at both ends, with the folder path escaped, so the whole message must match,
    // including the full file path.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^QGkUiLoader: form " + QRegularExpression::escape(m_ui->path())
                                            + "misspelt\\.ui names the widget class QLineEdt, which Qt "
                                              "cannot create; widget lineEdit is left out$"));
    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("misspelt")));
    QVERIFY(root);
    QVERIFY(!Find(root.get(), QStringLiteral("lineEdit")));
    // The sibling comboBox still loads: only the uncreatable widget is dropped.
    QVERIFY(Find(root.get(), QStringLiteral("comboBox")));
}

void tst_QGkUiLoader::selfInclusion_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("refused");

    // path lists the placeholder names from the root down to the refused level, and refused is the
    // file named in the warning. For loop_a, the loop_b form loads inside it, and loop_b's loop_a
    // placeholder is refused.
    QTest::newRow("includes itself") << "selfloop" << QStringList{"WIDGET_UI_FILE_selfloop"}
                                     << "selfloop.ui";
    QTest::newRow("through another form")
        << "loop_a" << QStringList{"WIDGET_UI_FILE_loop_b", "WIDGET_UI_FILE_loop_a"} << "loop_a.ui";
}

void tst_QGkUiLoader::selfInclusion()
{
    QFETCH(QString, form);
    QFETCH(QStringList, path);
    QFETCH(QString, refused);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(refused) + QStringLiteral(" includes itself")));
    std::unique_ptr<QWidget> root(m_loader->LoadUi(form));
    QVERIFY(root);

    // Every level down to the refused one is the real form; the refused
    // placeholder falls through to a plain, empty widget.
    QWidget* current = root.get();
    for (const QString& name : path) {
        // Each fixture in the loop holds a QLabel, so finding one tells a loaded form from the
        // plain fallback at every level above the refused one.
        QVERIFY(current->findChild<QLabel*>());
        // FindDirectChildrenOnly keeps the walk on the expected level, since the same name can
        // recur deeper down.
        current = current->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY2(current, qPrintable(name));
    }
    QCOMPARE(current->metaObject()->className(), "QWidget");
    QVERIFY(current->children().isEmpty());

    // The refusal leaves the loader usable for the next load.
    std::unique_ptr<QWidget> panel(m_loader->LoadUi(QStringLiteral("panel")));
    QVERIFY(panel);
    QVERIFY(panel->findChild<QWidget*>(QStringLiteral("subpanel_edit")));
}

// Relative image paths resolve against the loader's working directory (the
// container sets the ui folder), in nested forms as in the outer one,
// whatever folder the process runs in.
void tst_QGkUiLoader::nestedImagesFromUiFolder()
{
    QVERIFY(QDir(m_ui->path()).mkpath(QStringLiteral("images")));
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(m_ui->path() + QStringLiteral("images/pic.png")));
    // The relative path must not resolve from the process's current folder, so a passing load
    // proves the working directory was used.
    QVERIFY(!QFile::exists(QStringLiteral("images/pic.png")));
    m_loader->setWorkingDirectory(QDir(m_ui->path()));

    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("image_outer")));
    QVERIFY(root);
    for (const char* name : {"outer_picture", "nested_picture"}) {
        auto* label = root->findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label, name);
        // 4×3 is the size of the image written above, so a match shows the label loaded that file.
        QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(4, 3));
    }
}

void tst_QGkUiLoader::formMistakes_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("warning"); // after "QGkUiLoader: form <file>: "

    const QString outer = QStringLiteral("form_mistakes.ui");
    const QString panel = QStringLiteral("form_mistakes_panel.ui");
    // %1 is the element kind and name, %2 the property as written, and %3 the nearest name in the
    // vocabulary. The first row thus expects "widget open_button has the property …_ui_flie, … the
    // closest it knows is …_ui_file".
    const QString unknown = QStringLiteral("%1 has the property %2, which the shell does not know; the closest it "
                                           "knows is %3");
    QTest::newRow("misspelt property")
        << outer << unknown.arg("widget open_button", "gk_prop_string_clicked_to_open_ui_flie",
                                "gk_prop_string_clicked_to_open_ui_file");
    // The upper-case constant name is not itself a property name; the suggestion is its lower-case
    // string.
    QTest::newRow("property named by its C++ constant")
        << outer << unknown.arg("widget constant_button", "GK_PROP_INT_USER_LEVEL", "gk_prop_int_user_level");
    QTest::newRow("misspelt property of an action")
        << outer << unknown.arg("action dock_action", "gk_prop_string_clicked_to_show_dockwidgets",
                                "gk_prop_string_clicked_to_show_dockwidget");
    QTest::newRow("misspelt property of a placeholder")
        << outer << unknown.arg("widget WIDGET_UI_FILE_form_mistakes_panel", "gk_prop_bool_start_to_hide_widgets",
                                "gk_prop_bool_start_to_hide_widget");
    // The panel file is reached through the outer form's placeholder, yet the warning names the
    // panel file.
    QTest::newRow("misspelt property in a nested form")
        << panel << unknown.arg("widget panel_pin", "gk_prop_string_edit_value_slid",
                                "gk_prop_string_edit_value_slide");

    // Qt's form builder sets -1 for a value it cannot find: an echo mode
    // that shows what is typed.
    QTest::newRow("misspelt echo mode")
        << outer << "widget pin_edit sets echoMode to QLineEdit::Pasword, which is no value of QLineEdit::EchoMode "
                    "\\(Normal, NoEcho, Password, PasswordEchoOnEdit\\); Qt sets -1 in its place";
    // ".*" stands for the rest of the Qt::Alignment value list.
    QTest::newRow("misspelt flag of a set")
        << outer << "widget caption_label sets alignment to Qt::AlignLeading|Qt::AlignVCentre, which is no value "
                    "of Qt::Alignment \\(AlignLeft, .*\\); Qt sets -1 in its place";
    QTest::newRow("misspelt echo mode in a nested form")
        << panel << "widget panel_pin sets echoMode to QLineEdit::NoEco, which is no value of "
                    "QLineEdit::EchoMode \\(.*\\); Qt sets -1 in its place";
    QTest::newRow("misspelt enumeration of a layout")
        << panel << "layout panel_layout sets sizeConstraint to QLayout::SetFixedSise, which is no value of "
                    "QLayout::SizeConstraint \\(.*\\); Qt sets -1 in its place";

    // %2 is the text as written and %3 the type Qt read it as; "2.5", for instance, comes in as a
    // double. Any such value falls back to administrators only.
    const QString level = QStringLiteral("%1 has gk_prop_int_user_level \"%2\" \\(%3\\), which is no whole number; "
                                         "it is enabled for administrators only \\(level 5 and above\\)");
    QTest::newRow("level in words") << outer << level.arg("widget level_word", "five", "QString");
    QTest::newRow("level true") << outer << level.arg("widget level_bool", "true", "bool");
    QTest::newRow("level in full-width digits") << outer << level.arg("widget level_full_width", "５", "QString");
    QTest::newRow("level with a fraction") << outer << level.arg("widget level_fraction", "2.5", "double");
    // Qt drops an enumeration given to a property of no class; the form's
    // text stands in for it.
    QTest::newRow("level as an enumeration") << outer << level.arg("widget level_enum", "Five", "QString");
    // The level check covers a group and an action as well as plain widgets.
    QTest::newRow("level of a group") << outer << level.arg("widget admin_group", "five", "QString");
    QTest::newRow("level of an action") << outer << level.arg("action admin_action", "five", "QString");
}

// One warning for each mistake that Qt passes over in silence, naming the
// form file that holds it, the widget, the property and what is wrong.
void tst_QGkUiLoader::formMistakes()
{
    QFETCH(QString, form);
    QFETCH(QString, warning);

    // The log gathers the warnings given while it exists, and count and lines are read from it
    // after the load.
    WarningLog log;
    // Every row loads form_mistakes. Rows for the panel file are met through its nested inclusion,
    // so the expected path names that file.
    std::unique_ptr<QWidget> root(m_loader->LoadUi(QStringLiteral("form_mistakes")));
    QVERIFY(root);
    const QRegularExpression expected("^QGkUiLoader: form " + QRegularExpression::escape(m_ui->path() + form)
                                      + ": " + warning + "$");
    QVERIFY(expected.isValid());
    // Exactly one: the warning must appear and must not repeat.
    QCOMPARE(log.count(expected), 1);
}

// A form loaded again, or nested twice, warns once; the sound widgets of
// the form give no warning at all.
void tst_QGkUiLoader::formMistakesWarnedOnce()
{
    WarningLog log;
    std::unique_ptr<QWidget> first(m_loader->LoadUi(QStringLiteral("form_mistakes")));
    QVERIFY(first);
    // Matches only the loader's per-element warnings, not Qt's own messages.
    const QRegularExpression checked(QStringLiteral("^QGkUiLoader: form .*: (widget|action|layout) "));
    const QStringList warned = log.lines().filter(checked);
    QVERIFY(!warned.isEmpty());
    // A set no smaller than the list means no line appears twice, although the panel form is
    // nested in this load.
    QCOMPARE(QSet<QString>(warned.begin(), warned.end()).size(), warned.size());
    // These fixture widgets are written correctly and must not appear in any warning.
    for (const char* sound : {"good_pin_edit", "good_slider", "level_text_three", "group_member"})
        QVERIFY2(warned.filter(QLatin1String(sound)).isEmpty(), sound);

    // A copy of the loader, as the container makes for a window that a hook
    // opens, knows what its original checked.
    QGkUiLoader copy;
    // CopySettings carries the original's settings over to the copy.
    copy.CopySettings(*m_loader);
    std::unique_ptr<QWidget> second(m_loader->LoadUi(QStringLiteral("form_mistakes")));
    std::unique_ptr<QWidget> third(copy.LoadUi(QStringLiteral("form_mistakes_panel")));
    QVERIFY(second && third);
    // The second load and the copy's load add no per-element warnings: the list after all three
    // loads equals that of the first.
    QCOMPARE(log.lines().filter(checked), warned);
}

void tst_QGkUiLoader::soundFormsWarnNothing_data()
{
    QTest::addColumn<QString>("form");
    // GK_DEMO_UI_DIR is the demo folder given at build time; every .ui file in it becomes one row.
    const QDir demo(QStringLiteral(GK_DEMO_UI_DIR));
    const QStringList forms = demo.entryList({QStringLiteral("*.ui")}, QDir::Files);
    // At least five forms guards against a wrong or empty folder turning the test into a pass over
    // nothing.
    QVERIFY(forms.size() >= 5);
    for (const QString& form : forms)
        QTest::newRow(qPrintable(QStringLiteral("demo ") + form)) << form;
}

// The demo's forms, with their password fields, flag sets and properties,
// carry no mistake.
void tst_QGkUiLoader::soundFormsWarnNothing()
{
    QFETCH(QString, form);

    const QString folder = QStringLiteral(GK_DEMO_UI_DIR "/");
    const QJsonObject config = LoadJsonFile(folder + QStringLiteral("app.json"));
    // A separate loader set up like init's, but on the demo folder. The working directory is set
    // so relative image paths resolve there.
    QGkUiLoader loader;
    loader.SetUiPath(folder);
    loader.setWorkingDirectory(QDir(folder));
    loader.SetExtendWidgets(config.value(QStringLiteral("extend_widgets")).toObject());
    loader.SetExtendGraphicsViews(config.value(QStringLiteral("extend_graphicsviews")).toObject());
    WarningLog log;
    std::unique_ptr<QWidget> root(loader.LoadUi(form));
    QVERIFY(root);
    // Comparing the whole list prints any warning text on failure.
    QCOMPARE(log.lines(), QStringList());
}

// The list the loader checks names against holds every property of the
// vocabulary header, and nothing else.
void tst_QGkUiLoader::vocabularyListsEveryProperty()
{
    QFile header(QStringLiteral(GK_VOCABULARY_HEADER));
    QVERIFY(header.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(header.readAll());
    QSet<QString> declared;
    // Captures the string value of each GK_PROP_ constant written in exactly this form;
    // declarations spelt otherwise are not counted.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("constexpr char GK_PROP_\\w+\\[\\] = \"(gk_prop_\\w+)\";")).globalMatch(text);
    while (it.hasNext())
        declared.insert(it.next().captured(1));
    QSet<QString> listed;
    for (const char* name : GK_PROP_NAMES)
        listed.insert(QLatin1String(name));
    // More than 20 makes a regex that matches nothing fail, instead of two empty sets comparing
    // equal.
    QVERIFY(declared.size() > 20);
    QCOMPARE(listed, declared);
    // The set comparison hides repeated names, so the array's length must equal the set's size as
    // well.
    QCOMPARE(int(std::size(GK_PROP_NAMES)), listed.size());
}

QTEST_MAIN(tst_QGkUiLoader)
#include "tst_qgkuiloader.moc"

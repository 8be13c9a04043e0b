/*
 * Exercises QGkUiCtrl, which saves and restores what users type into loaded windows, and
 * QGkLevelGate, which enables widgets and swaps login captions by user level, through Qt Test.
 * Each test gets fresh copies of the form fixtures in a UiFolder and may write a saved-edits JSON
 * file first. Start then builds the container, the controller and the gate. Windows are loaded by
 * key, and their children are edited as a user would. A save comes from OnSaveUiEdit, a timer or
 * the end of the event loop, and the file is read back and compared as JSON. cleanup takes
 * everything down in the reverse order of creation.
 */
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>

#include <functional>
#include <memory>

#include "gkfilesizecap.h"
#include "gkpermissionshold.h"
#include "gkproperties.h"
#include "gktestfiles.h"
#include "qgkjson.h"
#include "qgklevelgate.h"
#include "qgkuicontainer.h"
#include "qgkuictrl.h"
#include "uifolder.h"

namespace {

// Turns JSON text in a data row into the expected value. Empty text gives Undefined, which is what
// QJsonObject::value returns for an absent key, so a row can expect that a child has no entry at
// all.
QJsonValue JsonValue(const QByteArray& text)
{
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // A document holds an object or an array; wrap the value to parse any.
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

// Sets a child's contents as the user would leave them. A list applies its
// values in turn.
void Edit(QWidget* child, const QVariant& value)
{
    // A list lets one row make several edits in order. For example, {1, "typed"} first picks item
    // 1 of an editable combo box and then types over its edit field.
    if (value.type() == QVariant::List) {
        for (const QVariant& each : value.toList())
            Edit(child, each);
    } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
        // A string is typed into the combo's edit field. Any other value is taken as an index, so
        // -1 leaves the combo without a current item.
        if (value.type() == QVariant::String)
            combo->setEditText(value.toString());
        else
            combo->setCurrentIndex(value.toInt());
    } else if (auto* lineEdit = qobject_cast<QLineEdit*>(child)) {
        lineEdit->setText(value.toString());
    } else if (auto* textEdit = qobject_cast<QTextEdit*>(child)) {
        textEdit->setPlainText(value.toString());
    } else if (auto* plainTextEdit = qobject_cast<QPlainTextEdit*>(child)) {
        plainTextEdit->setPlainText(value.toString());
    } else if (auto* spinBox = qobject_cast<QSpinBox*>(child)) {
        spinBox->setValue(value.toInt());
    } else if (auto* doubleSpinBox = qobject_cast<QDoubleSpinBox*>(child)) {
        doubleSpinBox->setValue(value.toDouble());
    } else if (auto* timeEdit = qobject_cast<QTimeEdit*>(child)) {
        // QTimeEdit and QDateEdit both derive from QDateTimeEdit, so their branches must come
        // before the QDateTimeEdit branch. In the other order a time edit would get setDateTime
        // and lose the value's meaning.
        timeEdit->setTime(value.toTime());
    } else if (auto* dateEdit = qobject_cast<QDateEdit*>(child)) {
        dateEdit->setDate(value.toDate());
    } else if (auto* dateTimeEdit = qobject_cast<QDateTimeEdit*>(child)) {
        dateTimeEdit->setDateTime(value.toDateTime());
    } else {
        // QFAIL marks the running test as failed and returns from Edit only. A row that names a
        // widget kind with no branch here therefore shows up as a failure, not a silent skip.
        QFAIL(qPrintable(QStringLiteral("no way to edit ") + child->objectName()));
    }
}

// 2000-01-01T00:00:00Z.
constexpr qint64 Y2kMSecs = 946684800000LL;

// The warnings logged while it lives.
class WarningLog
{
public:
    // Installs Record in place of the current handler and keeps that handler so messages can be
    // passed on. Both live in static slots, so two logs must never be alive at once.
    WarningLog() { s_previous = qInstallMessageHandler(Record); }
    ~WarningLog()
    {
        // Puts the chained handler back and drops the collected lines, so the next log starts
        // empty.
        qInstallMessageHandler(s_previous);
        s_lines.clear();
    }
    // Those that hold the text.
    QStringList lines(const QString& text) const { return s_lines.filter(text); }

private:
    Q_DISABLE_COPY(WarningLog)
    static void Record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Only warnings are collected, but every message still goes on to the previous handler, so
        // Qt Test keeps seeing and reporting it.
        if (type == QtWarningMsg)
            s_lines.append(message);
        s_previous(type, context, message);
    }
    // Static, because a QtMessageHandler is a plain function pointer and has no object through
    // which Record could reach instance members.
    static QtMessageHandler s_previous;
    static QStringList s_lines;
};
QtMessageHandler WarningLog::s_previous = nullptr;
QStringList WarningLog::s_lines;

// Runs its action when it goes: what a test undoes at the end of a step.
class Undo
{
public:
    // Takes the action by value. The destructor calls it without a check, so the action passed in
    // must be callable.
    explicit Undo(std::function<void()> action) : m_action(std::move(action)) {}
    ~Undo() { m_action(); }

private:
    // Copying is disabled so the action runs once, when its single owner goes out of scope.
    Q_DISABLE_COPY(Undo)
    std::function<void()> m_action;
};

// As the plug-in's FillComboBox leaves a combo box: the items appended, then
// the remembered entry shown, else the first item.
void Fill(QGkUiCtrl* ctrl, QComboBox* combo, const QStringList& items)
{
    for (const QString& item : items)
        combo->addItem(item);
    // ShowRememberedEntry reports whether the combo now shows the entry kept from the file. When
    // it does not, item 0 is chosen as a fresh fill would; for {"Yard", "Gate"} the combo shows
    // "Yard".
    if (!ctrl->ShowRememberedEntry(combo))
        combo->setCurrentIndex(0);
}

} // namespace

// Each test function, and each data row, gets a new folder and new container, controller and gate
// members.
class tst_QGkUiCtrl : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after every test function, once per data row.
    void init();
    void cleanup();

    // Each *_data slot adds the rows that the test of the same name runs once each, with the
    // columns fetched by QFETCH.
    void saveValue_data();
    void saveValue();
    void savedWindows_data();
    void savedWindows();
    void restoreValue_data();
    void restoreValue();
    void saveSchedule();
    void unchangedContentsNotWritten();
    void unloadedWindowKeepsEntry();
    void reopenedWindowGetsLastSave_data();
    void reopenedWindowGetsLastSave();
    void hiddenTextNeverSaved_data();
    void hiddenTextNeverSaved();
    void damagedFile_data();
    void damagedFile();
    void missingWidgetKeepsValue();
    void saveAtQuit();
    void twoWindowsOfOneForm();
    void editedTwinWinsOverLoadedOne_data();
    void editedTwinWinsOverLoadedOne();
    void nestedMissingWidgetKeepsValue_data();
    void nestedMissingWidgetKeepsValue();
    void failedSaveSaidOnce_data();
    void failedSaveSaidOnce();
    void rememberedComboEntry_data();
    void rememberedComboEntry();
    void innerWidgetsNotKept();

    // The tests from here on exercise the level gate and the login captions rather than the saved
    // edits.
    void levelGating_data();
    void levelGating();
    void unreadableLevelGatesAtAdministrator_data();
    void unreadableLevelGatesAtAdministrator();
    void loginCaptions_data();
    void loginCaptions();
    void loginActionHolders_data();
    void loginActionHolders();
    void gatedAtLoad_data();
    void gatedAtLoad();

private:
    void Start();
    // Returns null for an unknown key. The warning names the key, so a failing QVERIFY(window) can
    // be traced to it.
    QWidget* Load(const QString& key);
    QJsonObject SavedFile() const;
    // The folder path and the file name are joined without a separator, so path() must end with
    // one; damagedFile relies on the same form.
    QString EditFile() const { return m_ui->path() + QLatin1String(GK_UI_EDIT_FILE); }
    // Makes the next saves fail as the failure names; undone when the
    // result goes.
    std::unique_ptr<Undo> Fail(const QString& failure);

    // Declared in creation order. cleanup resets them in reverse, because the controller and the
    // gate were given the container.
    std::unique_ptr<UiFolder> m_ui;
    std::unique_ptr<QGkUiContainer> m_container;
    std::unique_ptr<QGkUiCtrl> m_ctrl;
    std::unique_ptr<QGkLevelGate> m_gate;
};

void tst_QGkUiCtrl::init()
{
    // A fresh folder for every function and row, so no saved file carries over from one row to the
    // next.
    m_ui = std::make_unique<UiFolder>();
    QVERIFY(m_ui->isValid());
    // Every fixture is copied each time. Tests that rewrite a form, such as
    // missingWidgetKeepsValue, change only this copy.
    QVERIFY(m_ui->copyAllFixtures());
}

void tst_QGkUiCtrl::cleanup()
{
    // The gate and the controller go before the container they were handed.
    m_gate.reset();
    m_ctrl.reset();
    if (m_container) {
        // Windows still listed by the container are deleted while it can still list them, so none
        // outlive the test.
        qDeleteAll(m_container->GetAllWidgets());
        m_container.reset();
    }
    // The folder goes last, after every widget and controller that used its path.
    m_ui.reset();
}

// The controller reads the saved contents once, when it is created: tests
// write the file first.
void tst_QGkUiCtrl::Start()
{
    m_container = std::make_unique<QGkUiContainer>(m_ui->path(), nullptr);
    // The controller is handed the container, through which the tests load every window whose
    // contents it saves.
    m_ctrl = std::make_unique<QGkUiCtrl>(m_ui->path(), m_container.get());
    m_gate = std::make_unique<QGkLevelGate>(m_container.get());
}

QWidget* tst_QGkUiCtrl::Load(const QString& key)
{
    // GetWidget loads the window for the key; the tests treat a null result as a form that could
    // not be loaded.
    QWidget* window = m_container->GetWidget(key);
    if (!window)
        qWarning("cannot load %s", qPrintable(key));
    return window;
}

std::unique_ptr<Undo> tst_QGkUiCtrl::Fail(const QString& failure)
{
    const QString file = EditFile();
    const QString folder = m_ui->path();
    // The file loses every write bit. The undo gives the owner read and write back, so later saves
    // and cleanup can touch it again.
    if (failure == QLatin1String("read-only file")) {
        // A null result means the failure could not be set up; failedSaveSaidOnce then fails with
        // the failure's name.
        if (!QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther))
            return nullptr;
        return std::make_unique<Undo>(
            [file] { QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner); });
    }
    if (failure == QLatin1String("read-only folder")) {
        auto hold = std::make_shared<GkPermissionsHold>();
        // Read and execute for everyone: files inside can still be opened and listed, but nothing
        // can be created, renamed or removed there, so a save that writes beside the file fails
        // with "Permission denied".
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        if (!hold->isActive() || !QFile::setPermissions(folder, readOnly))
            return nullptr;
        // The lambda is mutable so that reset can release its own copy of the hold, only after the
        // folder is writable again.
        return std::make_unique<Undo>([folder, hold]() mutable {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            hold.reset();
        });
    }
    if (failure == QLatin1String("full disk")) {
        // Room for the file as it is, not for anything longer.
        auto cap = std::make_shared<GkFileSizeCap>(rlim_t(QFileInfo(file).size()));
        // An inactive cap means no limit is in force, so no failure is staged and the caller gets
        // null.
        if (!cap->isActive())
            return nullptr;
        // Releasing the cap in the undo lifts the size limit before the next staged failure or the
        // final working save.
        return std::make_unique<Undo>([cap]() mutable { cap.reset(); });
    }
    // An unknown failure name stages nothing, and the caller sees null.
    return nullptr;
}

QJsonObject tst_QGkUiCtrl::SavedFile() const
{
    int error = -1;
    const QJsonObject saved = LoadJsonFile(EditFile(), &error);
    // A file that does not parse becomes {"unreadable": true}. That matches no expected object, so
    // comparisons fail instead of passing on an empty one.
    return error == QJsonParseError::NoError ? saved : QJsonObject{{"unreadable", true}};
}

void tst_QGkUiCtrl::saveValue_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QVariantMap>("edits");
    QTest::addColumn<QString>("child"); // empty: the whole window's value
    QTest::addColumn<QJsonValue>("expected");

    // Undefined stands for "no entry": it is what reading a missing key returns.
    const QJsonValue absent(QJsonValue::Undefined);
    // A combo box saves both index and text, and a group box becomes a nested object holding its
    // children's values.
    QTest::newRow("combo box and line edit in a group box")
        << "edit_form" << QVariantMap{{"comboBox", 2}, {"lineEdit", "abc"}} << QString()
        << JsonValue(R"({"comboBox": {"index": 2, "text": "two"}, "groupBox": {"lineEdit": "abc"}})");
    // With no current item the saved value is the bare number -1, not an index-and-text object.
    QTest::newRow("combo box without a current item")
        << "edit_form" << QVariantMap{{"comboBox", -1}} << "comboBox" << QJsonValue(-1);
    // One o'clock is 3600 s, saved as the text of 3600 × 1000 milliseconds.
    QTest::newRow("time edit at one o'clock")
        << "edit_kinds" << QVariantMap{{"timeEdit", QTime(1, 0)}} << "timeEdit"
        << QJsonValue("3600000");
    // A date is saved as a day count, in text.
    QTest::newRow("date edit on 2000-01-01")
        << "edit_kinds" << QVariantMap{{"dateEdit", QDate(2000, 1, 1)}} << "dateEdit"
        << QJsonValue("2451545");
    // A date-time is saved as milliseconds since the epoch, in text; Y2kMSecs gives
    // "946684800000".
    QTest::newRow("date-time edit in UTC milliseconds")
        << "edit_kinds" << QVariantMap{{"dateTimeEdit", QDateTime::fromMSecsSinceEpoch(Y2kMSecs)}}
        << "dateTimeEdit" << QJsonValue("946684800000");
    // Spin boxes are not part of the saved contents, so the child has no entry.
    QTest::newRow("spin box skipped")
        << "edit_kinds" << QVariantMap{{"spinBox", 7}} << "spinBox" << absent;
    // The double spin box's inner line edit gets no entry either, although it is a QLineEdit.
    QTest::newRow("double spin box skipped, its line edit too")
        << "edit_kinds" << QVariantMap{{"doubleSpinBox", 2.5}} << "doubleSpinBox" << absent;
    // The markup is typed as plain text, so the saved value is the literal characters and not
    // anything rendered from them.
    QTest::newRow("text edit saves markup as its text")
        << "edit_kinds" << QVariantMap{{"textEdit", "<b>bold</b>"}} << "textEdit"
        << QJsonValue("<b>bold</b>");
    QTest::newRow("plain text edit")
        << "edit_kinds" << QVariantMap{{"plainTextEdit", "two\nlines"}} << "plainTextEdit"
        << QJsonValue("two\nlines");
    // Choosing item 1 and then typing "typed" leaves index 1, and the saved text is that item's,
    // "second".
    QTest::newRow("editable combo box saves its chosen item, not the typed text")
        << "edit_kinds" << QVariantMap{{"editableCombo", QVariantList{1, "typed"}}}
        << "editableCombo" << JsonValue(R"({"index": 1, "text": "second"})");
    // The child column "  " is the blank key itself, which must not appear in the window's entry.
    QTest::newRow("child with a blank name skipped with all below it")
        << "edit_kinds" << QVariantMap{{"underBlank", "hidden"}} << "  " << absent;
}

void tst_QGkUiCtrl::saveValue()
{
    QFETCH(QString, form);
    QFETCH(QVariantMap, edits);
    QFETCH(QString, child);
    QFETCH(QJsonValue, expected);

    Start();
    QWidget* window = Load(form);
    QVERIFY(window);
    for (auto it = edits.cbegin(); it != edits.cend(); ++it) {
        // The child is found by name anywhere below the window, so nested children such as the
        // group box's lineEdit can be edited directly.
        QWidget* target = window->findChild<QWidget*>(it.key());
        QVERIFY2(target, qPrintable(it.key()));
        Edit(target, it.value());
    }

    // Saves at once instead of waiting for the timed save.
    m_ctrl->OnSaveUiEdit();

    // Entries are keyed by the window's objectName, for example "Form" for the key edit_form, not
    // by the key used to load it.
    const QJsonValue windowValue = SavedFile().value(window->objectName());
    // With a child named, only one direct key of the window's entry is compared, so nested values
    // are checked through the whole-window row.
    const QJsonValue actual = child.isEmpty() ? windowValue : windowValue.toObject().value(child);
    QCOMPARE(actual, expected);
}

void tst_QGkUiCtrl::savedWindows_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("expected");

    // A named window with nothing to save adds no key, so the file is just an empty object.
    QTest::newRow("named window with nothing to save")
        << QStringList{"edit_empty"} << QByteArray("{}");
    // A window without an objectName has no key to save under and is left out.
    QTest::newRow("window without a name") << QStringList{"edit_unnamed"} << QByteArray("{}");
    QTest::newRow("no window") << QStringList() << QByteArray("{}");
    // Only edit_form contributes. The unnamed and the empty windows add nothing, whatever the load
    // order.
    QTest::newRow("every cached window")
        << QStringList{"edit_unnamed", "edit_form", "edit_empty"}
        << QByteArray(R"({"Form": {"comboBox": {"index": 0, "text": "zero"},
                             "groupBox": {"lineEdit": "from the form"}}})");
}

void tst_QGkUiCtrl::savedWindows()
{
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, expected);

    Start();
    for (const QString& key : keys)
        QVERIFY(Load(key));
    m_ctrl->OnSaveUiEdit();

    // The whole file is compared, so any extra key fails the row.
    QCOMPARE(SavedFile(), QJsonDocument::fromJson(expected).object());
}

void tst_QGkUiCtrl::restoreValue_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("child");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // A bare index, as an older file holds it, still restores.
    QTest::newRow("combo box index")
        << QByteArray(R"({"Form": {"comboBox": 2}})") << "edit_form" << "comboBox"
        << QByteArray("currentIndex") << QVariant(2);
    // The text wins over the index when the items moved: "two" is found at index 2 although index
    // 0 was saved.
    QTest::newRow("combo box entry by its text where the items moved")
        << QByteArray(R"({"Form": {"comboBox": {"index": 0, "text": "two"}}})") << "edit_form"
        << "comboBox" << QByteArray("currentIndex") << QVariant(2);
    // A text not among the items is not replaced by the saved index 3, though the combo has at
    // least four items; the form's own choice, index 0, stays.
    QTest::newRow("combo box entry no longer among the items keeps the form's choice")
        << QByteArray(R"({"Form": {"comboBox": {"index": 3, "text": "gone"}}})") << "edit_form"
        << "comboBox" << QByteArray("currentIndex") << QVariant(0);
    // A string or a fraction is not read as an index, and the combo shows its first item.
    QTest::newRow("combo box from a string selects the first item")
        << QByteArray(R"({"Form": {"comboBox": "3"}})") << "edit_form" << "comboBox"
        << QByteArray("currentIndex") << QVariant(0);
    QTest::newRow("combo box from a fraction selects the first item")
        << QByteArray(R"({"Form": {"comboBox": 2.5}})") << "edit_form" << "comboBox"
        << QByteArray("currentIndex") << QVariant(0);
    QTest::newRow("line edit inside a group box")
        << QByteArray(R"({"Form": {"groupBox": {"lineEdit": "abc"}}})") << "edit_form"
        << "lineEdit" << QByteArray("text") << QVariant("abc");
    // A value that is not a string clears the line edit instead of leaving the form's text.
    QTest::newRow("line edit from a number is cleared")
        << QByteArray(R"({"Form": {"groupBox": {"lineEdit": 5}}})") << "edit_form" << "lineEdit"
        << QByteArray("text") << QVariant("");
    // Where a group's or a window's entry is not an object, the children below keep the form's
    // text.
    QTest::newRow("group box entry that is no object")
        << QByteArray(R"({"Form": {"groupBox": "abc"}})") << "edit_form" << "lineEdit"
        << QByteArray("text") << QVariant("from the form");
    QTest::newRow("window entry that is no object")
        << QByteArray(R"({"Form": 42})") << "edit_form" << "lineEdit" << QByteArray("text")
        << QVariant("from the form");
    QTest::newRow("window absent from the file")
        << QByteArray(R"({"Other": {"groupBox": {"lineEdit": "abc"}}})") << "edit_form"
        << "lineEdit" << QByteArray("text") << QVariant("from the form");
    QTest::newRow("time edit")
        << QByteArray(R"({"Kinds": {"timeEdit": "3600000"}})") << "edit_kinds" << "timeEdit"
        << QByteArray("time") << QVariant(QTime(1, 0));
    // Text that is not a number restores midnight, 00:00.
    QTest::newRow("time edit from text that is no number")
        << QByteArray(R"({"Kinds": {"timeEdit": "soon"}})") << "edit_kinds" << "timeEdit"
        << QByteArray("time") << QVariant(QTime(0, 0));
    QTest::newRow("date edit")
        << QByteArray(R"({"Kinds": {"dateEdit": "2451545"}})") << "edit_kinds" << "dateEdit"
        << QByteArray("date") << QVariant(QDate(2000, 1, 1));
    QTest::newRow("date-time edit")
        << QByteArray(R"({"Kinds": {"dateTimeEdit": "946684800000"}})") << "edit_kinds"
        << "dateTimeEdit" << QByteArray("dateTime")
        << QVariant(QDateTime::fromMSecsSinceEpoch(Y2kMSecs));
    // Markup is rendered when restored into a text edit, so its plain text reads just "bold".
    QTest::newRow("text edit shows markup as rich text")
        << QByteArray(R"({"Kinds": {"textEdit": "<b>bold</b>"}})") << "edit_kinds" << "textEdit"
        << QByteArray("plainText") << QVariant("bold");
    QTest::newRow("plain text edit keeps markup literally")
        << QByteArray(R"({"Kinds": {"plainTextEdit": "<b>bold</b>"}})") << "edit_kinds"
        << "plainTextEdit" << QByteArray("plainText") << QVariant("<b>bold</b>");
    // The form's spin box value 3 stays; the saved 7 is ignored.
    QTest::newRow("spin box untouched")
        << QByteArray(R"({"Kinds": {"spinBox": 7}})") << "edit_kinds" << "spinBox"
        << QByteArray("value") << QVariant(3);
    // The saved inner line edit text "3.25" is ignored as well, and the value stays 0.0.
    QTest::newRow("double spin box untouched, through its line edit too")
        << QByteArray(R"({"Kinds": {"doubleSpinBox": {"qt_spinbox_lineedit": "3.25"}}})")
        << "edit_kinds" << "doubleSpinBox" << QByteArray("value") << QVariant(0.0);
    // The blank-named child is not searched, so underBlank keeps its empty text.
    QTest::newRow("child with a blank name not searched")
        << QByteArray(R"({"Kinds": {"  ": {"underBlank": "found"}}})") << "edit_kinds"
        << "underBlank" << QByteArray("text") << QVariant("");
}

void tst_QGkUiCtrl::restoreValue()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, form);
    QFETCH(QString, child);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE), file));
    Start();
    QWidget* window = Load(form);
    QVERIFY(window);
    QWidget* target = window->findChild<QWidget*>(child);
    QVERIFY(target);
    // Reads the property by name through the meta-object system, so one row layout covers every
    // widget kind. The variant types must match, for example a QTime and not a string.
    QCOMPARE(target->property(property.constData()), expected);
}

// The first save comes about 50 ms after the controller is created, the
// next ones a second after each save. Whatever is typed after a save is lost
// in a crash until the next one, so a late save is a fault as well.
void tst_QGkUiCtrl::saveSchedule()
{
    // Taken before Start, so "first" counts from just before the controller exists.
    const QDateTime started = QDateTime::currentDateTime();
    Start();
    // No file yet: the first save is timed, not done while the controller is being created.
    QVERIFY(!QFile::exists(EditFile()));
    // QTRY_ macros spin the event loop while they poll, which lets the controller's timer fire.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(EditFile()), 5000);
    // The file's own time: a busy machine may notice the save late, but not
    // make it late.
    const qint64 first = started.msecsTo(QFileInfo(EditFile()).lastModified());
    // Accepts 40 to 400 ms around the 50 ms first save. Below 40 the save came too early; above
    // 400 it came too late.
    QVERIFY2(first >= 40 && first <= 400, qPrintable(QString::number(first)));
    // No window is loaded yet, so the first save writes an empty object.
    QCOMPARE(SavedFile(), QJsonObject());

    auto* lineEdit = Load("edit_form")->findChild<QLineEdit*>("lineEdit");
    lineEdit->setText("first");
    QTRY_COMPARE_WITH_TIMEOUT(SavedFile().value("Form")["groupBox"]["lineEdit"].toString(),
                              QStringLiteral("first"), 5000);
    const QDateTime firstSave = QFileInfo(EditFile()).lastModified();
    lineEdit->setText("second");
    QTRY_COMPARE_WITH_TIMEOUT(SavedFile().value("Form")["groupBox"]["lineEdit"].toString(),
                              QStringLiteral("second"), 5000);
    const qint64 interval = firstSave.msecsTo(QFileInfo(EditFile()).lastModified());
    // Accepts 900 to 1600 ms around the one-second gap between one save and the next.
    QVERIFY2(interval >= 900 && interval <= 1600, qPrintable(QString::number(interval)));
}

// Saves that find nothing changed leave the file alone; the first change
// is written at the next save.
void tst_QGkUiCtrl::unchangedContentsNotWritten()
{
    Start();
    auto* lineEdit = Load("edit_form")->findChild<QLineEdit*>("lineEdit");
    // The first explicit save writes the file. Removing it afterwards shows whether the next saves
    // write again.
    m_ctrl->OnSaveUiEdit();
    QVERIFY(QFile::exists(EditFile()));
    QVERIFY(QFile::remove(EditFile()));

    m_ctrl->OnSaveUiEdit();
    m_ctrl->OnSaveUiEdit();
    // Two saves with nothing changed leave the file missing, so whether to write does not depend
    // on what is on disk.
    QVERIFY(!QFile::exists(EditFile()));

    lineEdit->setText("changed");
    m_ctrl->OnSaveUiEdit();
    // The change is written and the file is created again.
    QCOMPARE(SavedFile().value("Form")["groupBox"]["lineEdit"].toString(), QStringLiteral("changed"));

    // Two windows of one form, with different contents, are no change
    // either: the later one's entry stands.
    QWidget* twin = m_container->GetWidget("edit_form_twin");
    // edit_form_twin is a second window of the same form and is saved under the same "Form" key.
    QVERIFY(twin);
    twin->findChild<QLineEdit*>("lineEdit")->setText("twin");
    m_ctrl->OnSaveUiEdit();
    // The twin's text stands over the first window's "changed", although the two windows now
    // differ.
    QCOMPARE(SavedFile().value("Form")["groupBox"]["lineEdit"].toString(), QStringLiteral("twin"));
    QVERIFY(QFile::remove(EditFile()));
    m_ctrl->OnSaveUiEdit();
    QVERIFY(!QFile::exists(EditFile()));
}

// Entries of windows that are not loaded in a run stay in the file.
void tst_QGkUiCtrl::unloadedWindowKeepsEntry()
{
    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE),
                            R"({"Kinds": {"timeEdit": "3600000"}, "Form": {"comboBox": 3}})"));
    Start();
    QWidget* form = Load("edit_form");
    // The saved index 3 is restored as the window loads.
    QCOMPARE(form->findChild<QComboBox*>("comboBox")->currentIndex(), 3);
    form->findChild<QComboBox*>("comboBox")->setCurrentIndex(1);

    m_ctrl->OnSaveUiEdit();
    const QJsonObject saved = SavedFile();
    // keys() returns the keys sorted, so this checks which entries exist, not their order in the
    // file.
    QCOMPARE(saved.keys(), (QStringList{"Form", "Kinds"}));
    QCOMPARE(saved.value("Form")["comboBox"], JsonValue(R"({"index": 1, "text": "one"})"));
    // Kinds was never loaded, and its entry passes through the save unchanged.
    QCOMPARE(saved.value("Kinds"), JsonValue(R"({"timeEdit": "3600000"})"));

    QWidget* kinds = Load("edit_kinds");
    // Loading it after the save still restores from the entry that was kept.
    QCOMPARE(kinds->findChild<QTimeEdit*>("timeEdit")->time(), QTime(1, 0));
}

void tst_QGkUiCtrl::reopenedWindowGetsLastSave_data()
{
    QTest::addColumn<bool>("byKey"); // CloseWidget, else RemoveWidget (close-to-delete)
    QTest::addColumn<bool>("savedBefore"); // a save came between the edit and the close

    QTest::newRow("closed by key") << true << true;
    QTest::newRow("removed as a window") << false << true;
    QTest::newRow("closed by key before a save") << true << false;
    QTest::newRow("removed before a save") << false << false;
}

// A window closed through the container keeps what was typed into it, also
// since the last timed save, in the file and for its next load in the same
// run.
void tst_QGkUiCtrl::reopenedWindowGetsLastSave()
{
    QFETCH(bool, byKey);
    QFETCH(bool, savedBefore);

    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE),
                            R"({"Form": {"groupBox": {"lineEdit": "at start"}}})"));
    Start();
    // QPointer becomes null once the window is deleted, which is checked after the deferred
    // deletions run.
    QPointer<QWidget> form = Load("edit_form");
    QCOMPARE(form->findChild<QLineEdit*>("lineEdit")->text(), QStringLiteral("at start"));
    form->findChild<QLineEdit*>("lineEdit")->setText("edited");
    if (savedBefore)
        m_ctrl->OnSaveUiEdit();

    // Closing writes at once: the file holds "edited" even in the rows that had no save before the
    // close.
    QVERIFY(byKey ? m_container->CloseWidget("edit_form") : m_container->RemoveWidget(form));
    QCOMPARE(SavedFile().value("Form")["groupBox"]["lineEdit"].toString(), QStringLiteral("edited"));
    // Closing only schedules the deletion. Flushing the posted DeferredDelete events here makes
    // the window really go before the next save.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!form);
    // A save with the window gone keeps its entry instead of dropping it.
    m_ctrl->OnSaveUiEdit();
    QCOMPARE(SavedFile().value("Form")["groupBox"]["lineEdit"].toString(), QStringLiteral("edited"));

    // Reloading in the same run restores the text the window had when it closed, not the file's
    // start value.
    form = Load("edit_form");
    QVERIFY(form);
    QCOMPARE(form->findChild<QLineEdit*>("lineEdit")->text(), QStringLiteral("edited"));
}

void tst_QGkUiCtrl::hiddenTextNeverSaved_data()
{
    QTest::addColumn<QString>("field");

    // Each row names a line edit in edit_form whose echo mode hides what is typed.
    QTest::newRow("password") << "password";
    QTest::newRow("no echo") << "noEcho";
    QTest::newRow("password echo on edit") << "echoOnEdit";
}

// A field that hides what is typed keeps it out of the file: not saved, not
// restored from an entry already there, and that entry is gone after the
// next save. The file is the owner's alone.
void tst_QGkUiCtrl::hiddenTextNeverSaved()
{
    QFETCH(QString, field);

    // The file starts with an old secret for the hidden field, next to an ordinary lineEdit value
    // that must still restore.
    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE),
                            R"({"Form": {"groupBox": {"lineEdit": "abc", ")" + field.toLatin1()
                                + R"(": "old-secret"}}})"));
    Start();
    QWidget* form = Load("edit_form");
    auto* edit = form->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    // The old secret is not restored into the field.
    QCOMPARE(edit->text(), QString());
    QCOMPARE(form->findChild<QLineEdit*>("lineEdit")->text(), QStringLiteral("abc"));

    // keyClicks types as a user would, so the edit's own change signals fire.
    QTest::keyClicks(edit, "typed-secret");
    m_ctrl->OnSaveUiEdit();

    QFile file(EditFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Checked on the raw bytes, so neither "old-secret" nor "typed-secret" may appear anywhere,
    // keys included.
    QVERIFY2(!content.contains("secret"), content.constData());
    QCOMPARE(SavedFile().value("Form")["groupBox"], JsonValue(R"({"lineEdit": "abc"})"));
    // ReadUser and WriteUser describe the current user's access and are masked out. What remains
    // must be owner read and write only, with no group or other access.
    QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
}

void tst_QGkUiCtrl::damagedFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason"); // of the warning; empty: the file is read, no warning

    // Each reason is matched inside the warning, after the file path and before the path of the
    // copy set aside.
    QTest::newRow("not JSON") << QByteArray("\x01\x02 not json at all") << "illegal value";
    QTest::newRow("cut short") << QByteArray(R"({"Form": {"comboBox": 2, "groupBox": {"lineEd)")
                               << "unterminated string";
    QTest::newRow("a missing comma")
        << QByteArray(R"({"Form": {"comboBox": 2 "groupBox": {"lineEdit": "typed"}}})")
        << "unterminated object";
    // JSON that parses but has an array at the top level also counts as unreadable.
    QTest::newRow("array at the top") << QByteArray(R"([{"Form": {"comboBox": 2}}])")
                                      << "the top level is not an object";
    // This file parses, but its entries have the wrong types. It is read without a warning and is
    // not moved aside; the bad entries are simply not applied.
    QTest::newRow("entries of the wrong type")
        << QByteArray(R"({"Form": {"comboBox": {"x": 1}, "groupBox": [1, 2], "pushButton": "x"},
                          "Kinds": {"timeEdit": 99, "dateEdit": "x", "dateTimeEdit": null,
                                    "spinBox": [], "doubleSpinBox": "3", "textEdit": {},
                                    "plainTextEdit": [1], "editableCombo": null,
                                    "  ": {"underBlank": 1}}})")
        << QString();
    // Values far outside date and time range are read without a warning as well.
    QTest::newRow("dates out of range")
        << QByteArray(R"({"Kinds": {"timeEdit": "-5", "dateEdit": "99999999999999",
                                    "dateTimeEdit": "-99999999999999999"}})")
        << QString();
}

// A file that cannot be read starts the shell with empty contents; it is
// moved aside, whole, before the first save replaces it, with one warning
// that says why and where it went.
void tst_QGkUiCtrl::damagedFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);

    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE), file));
    if (!reason.isEmpty()) {
        // ignoreMessage both hides the warning and requires it, so the test fails if it is not
        // logged. The pattern needs the file path, then the reason, then an aside name of digits
        // and dashes in the same folder.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QRegularExpression::escape(EditFile()) + ".*"
                                                + QRegularExpression::escape(reason) + ".*"
                                                + QRegularExpression::escape(m_ui->path())
                                                + "uiedit\\.unreadable-[0-9-]+\\.json"));
    }
    Start();
    // Checked right after Start, before any save, so the copy must already be set aside by then.
    const QStringList aside =
        QDir(m_ui->path()).entryList({QStringLiteral("uiedit.unreadable-*.json")}, QDir::Files);
    if (reason.isEmpty()) {
        QVERIFY(aside.isEmpty());
    } else {
        QCOMPARE(aside.size(), 1);
        QFile kept(m_ui->path() + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy set aside holds the damaged bytes exactly as written.
        QCOMPARE(kept.readAll(), file);
    }
    QWidget* form = Load("edit_form");
    QVERIFY(form);
    QVERIFY(Load("edit_kinds"));
    // With nothing read, the form keeps its own text.
    QCOMPARE(form->findChild<QLineEdit*>("lineEdit")->text(), QStringLiteral("from the form"));

    m_ctrl->OnSaveUiEdit();
    const QJsonObject saved = SavedFile();
    // The first save writes the windows now loaded, not anything taken from the damaged file.
    QCOMPARE(saved.keys(), (QStringList{"Form", "Kinds"}));
    QCOMPARE(saved.value("Form")["groupBox"]["lineEdit"].toString(), QStringLiteral("from the form"));
}

// A widget that the form failed to create (its class name misspelt) keeps
// its saved value in the file: once the form is mended, the value comes
// back. A window that has the widget again replaces it.
void tst_QGkUiCtrl::missingWidgetKeepsValue()
{
    QFile fixture(m_ui->path() + "edit_form.ui");
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray mended = fixture.readAll();
    QByteArray broken = mended;
    // Misspelling the class makes the form build without that line edit while the other widgets
    // load.
    broken.replace(R"(class="QLineEdit" name="lineEdit")", R"(class="QLineEdt" name="lineEdit")");
    // Guards against the fixture text changing so that replace would find nothing and the test
    // would check nothing.
    QVERIFY(broken != mended);

    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE),
                            R"({"Form": {"comboBox": 1, "groupBox": {"lineEdit": "typed before"},
                                         "gone": {"deep": "kept"}}})"));
    QVERIFY(m_ui->writeFile("edit_form.ui", broken));
    Start();
    QWidget* form = Load("edit_form");
    QVERIFY(form);
    QVERIFY(!form->findChild<QLineEdit*>("lineEdit"));
    form->findChild<QComboBox*>("comboBox")->setCurrentIndex(2);
    m_ctrl->OnSaveUiEdit();
    // comboBox is rewritten, while the groupBox's lineEdit and the unknown "gone" entry survive as
    // they were.
    QCOMPARE(SavedFile().value("Form"),
             JsonValue(R"({"comboBox": {"index": 2, "text": "two"}, "groupBox": {"lineEdit": "typed before"},
                           "gone": {"deep": "kept"}})"));

    // The next start, with the form mended.
    m_ctrl.reset();
    // Deleting the windows and calling Start again acts as a new run, whose new controller reads
    // the file just saved.
    qDeleteAll(m_container->GetAllWidgets());
    QVERIFY(m_ui->writeFile("edit_form.ui", mended));
    Start();
    auto* lineEdit = Load("edit_form")->findChild<QLineEdit*>("lineEdit");
    QVERIFY(lineEdit);
    QCOMPARE(lineEdit->text(), QStringLiteral("typed before"));
    lineEdit->setText("typed after");
    m_ctrl->OnSaveUiEdit();
    // The mended widget's new text replaces the kept one, and the other entries stay as they were.
    QCOMPARE(SavedFile().value("Form"),
             JsonValue(R"({"comboBox": {"index": 2, "text": "two"}, "groupBox": {"lineEdit": "typed after"},
                           "gone": {"deep": "kept"}})"));
}

// What was typed after the last timed save reaches the file when the event
// loop ends.
void tst_QGkUiCtrl::saveAtQuit()
{
    Start();
    // Waits for the first timed save, so the later check cannot pass on a write made before the
    // edit.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(EditFile()), 5000);
    Load("edit_form")->findChild<QLineEdit*>("lineEdit")->setText("typed at exit");
    // The typed text is not on disk yet: the timed save came before the window was loaded.
    QVERIFY(SavedFile().isEmpty());

    // Queues a quit, so exec runs the loop once and returns; the controller must save as the loop
    // ends.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();

    QCOMPARE(SavedFile().value("Form")["groupBox"]["lineEdit"].toString(),
             QStringLiteral("typed at exit"));
}

// Two windows of one form share an entry: it holds what was typed last in
// either of them, at a timed save as at exit, and both windows get it back.
void tst_QGkUiCtrl::twoWindowsOfOneForm()
{
    Start();
    // "edit_form" sorts before "edit_form_twin".
    QLineEdit* first = Load("edit_form")->findChild<QLineEdit*>("lineEdit");
    QLineEdit* twin = Load("edit_form_twin")->findChild<QLineEdit*>("lineEdit");
    const auto saved = [this] { return SavedFile().value("Form")["groupBox"]["lineEdit"].toString(); };
    // Settles the starting contents, so each later save shows only the typed change.
    m_ctrl->OnSaveUiEdit();

    QTest::keyClicks(first, " one");
    m_ctrl->OnSaveUiEdit();
    // Typing appends to the restored "from the form".
    QCOMPARE(saved(), QStringLiteral("from the form one"));
    QTest::keyClicks(twin, " two");
    m_ctrl->OnSaveUiEdit();
    QCOMPARE(saved(), QStringLiteral("from the form two"));
    // A save with no new typing keeps the twin's text, although the first window still shows
    // something else.
    m_ctrl->OnSaveUiEdit();
    QCOMPARE(saved(), QStringLiteral("from the form two"));

    QTest::keyClicks(first, " three");
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    // At quit the first window was edited last, so its text wins.
    QCOMPARE(saved(), QStringLiteral("from the form one three"));

    // The next start.
    m_ctrl.reset();
    qDeleteAll(m_container->GetAllWidgets());
    Start();
    // Both windows of the form restore the one shared entry.
    QCOMPARE(Load("edit_form")->findChild<QLineEdit*>("lineEdit")->text(),
             QStringLiteral("from the form one three"));
    QCOMPARE(Load("edit_form_twin")->findChild<QLineEdit*>("lineEdit")->text(),
             QStringLiteral("from the form one three"));
}

void tst_QGkUiCtrl::editedTwinWinsOverLoadedOne_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("loaded");

    // "edit_form" sorts before "edit_form_twin": either may be the later key.
    QTest::newRow("first edited, twin loaded") << "edit_form" << "edit_form_twin";
    QTest::newRow("twin edited, first loaded") << "edit_form_twin" << "edit_form";
}

// One window of a form is edited and its twin is loaded, with the older
// contents, before the next save: the entry follows the edit.
void tst_QGkUiCtrl::editedTwinWinsOverLoadedOne()
{
    QFETCH(QString, edited);
    QFETCH(QString, loaded);

    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE),
                            R"({"Form": {"groupBox": {"lineEdit": "older"}}})"));
    Start();
    // Only the edited window exists at this save, which records the older text as the current
    // contents.
    auto* lineEdit = Load(edited)->findChild<QLineEdit*>("lineEdit");
    m_ctrl->OnSaveUiEdit();
    QTest::keyClicks(lineEdit, " and newer");
    // The second window, loaded after the edit, restores the older value from the file.
    QCOMPARE(Load(loaded)->findChild<QLineEdit*>("lineEdit")->text(), QStringLiteral("older"));
    m_ctrl->OnSaveUiEdit();
    // The later-loaded window made no edit, so the entry follows the window that was typed into.
    QCOMPARE(SavedFile().value("Form")["groupBox"]["lineEdit"].toString(),
             QStringLiteral("older and newer"));
}

void tst_QGkUiCtrl::nestedMissingWidgetKeepsValue_data()
{
    QTest::addColumn<QString>("broken"); // the line edit the form fails to create

    QTest::newRow("inside a group box") << "inGroup";
    QTest::newRow("inside a frame inside a group box") << "inFrame";
    QTest::newRow("on a tab page") << "onTab";
}

// A value kept for a widget that its form failed to create stays in the
// file also deep inside a window's entry, while the widgets beside it save
// their new values.
void tst_QGkUiCtrl::nestedMissingWidgetKeepsValue()
{
    QFETCH(QString, broken);

    // Builds the expected entry: every field holds "edited" except the one named "kept", which
    // holds "old". For example, entry("new", "inFrame") gives "old" for inner.inFrame and "new"
    // everywhere else.
    const auto entry = [](const QString& edited, const QString& kept) {
        const auto value = [&](const char* name) {
            return QJsonValue(QLatin1String(name) == kept ? QStringLiteral("old") : edited);
        };
        // Tab pages sit under the tab widget's inner stacked widget, whose name becomes a level of
        // keys.
        return QJsonObject{
            {"outer", QJsonObject{{"groupKept", value("groupKept")},
                                  {"inGroup", value("inGroup")},
                                  {"inner", QJsonObject{{"frameKept", value("frameKept")},
                                                        {"inFrame", value("inFrame")}}}}},
            {"tabs", QJsonObject{{"qt_tabwidget_stackedwidget",
                                  QJsonObject{{"page", QJsonObject{{"tabKept", value("tabKept")},
                                                                   {"onTab", value("onTab")}}}}}}}};
    };
    QFile fixture(m_ui->path() + "edit_nested.ui");
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QByteArray form = fixture.readAll();
    fixture.close();
    // The closing quote keeps the search from matching a longer name that merely starts with the
    // same letters.
    const QByteArray widget = R"(class="QLineEdit" name=")" + broken.toLatin1() + '"';
    QVERIFY(form.contains(widget));
    form.replace(widget, R"(class="QLineEdt" name=")" + broken.toLatin1() + '"');
    QVERIFY(m_ui->writeFile("edit_nested.ui", form));
    // Passing no kept name makes every field "old" at the start.
    QVERIFY(m_ui->writeJson(QLatin1String(GK_UI_EDIT_FILE), {{"Nested", entry("old", QString())}}));

    Start();
    QWidget* window = Load("edit_nested");
    QVERIFY(window);
    QVERIFY(!window->findChild<QLineEdit*>(broken));
    const QList<QLineEdit*> edits = window->findChildren<QLineEdit*>();
    // Six line edits with one broken leaves five, and each must restore "old".
    QCOMPARE(edits.size(), 5);
    for (QLineEdit* edit : edits) {
        QCOMPARE(edit->text(), QStringLiteral("old"));
        edit->setText("new");
    }
    m_ctrl->OnSaveUiEdit();
    // The broken field's "old" survives while its five neighbours save "new" around it.
    QCOMPARE(SavedFile().value("Nested").toObject(), entry("new", broken));
}

void tst_QGkUiCtrl::failedSaveSaidOnce_data()
{
    QTest::addColumn<QStringList>("failures"); // in turn, each undone before the next
    QTest::addColumn<QStringList>("reasons");

    QTest::newRow("read-only file") << QStringList{"read-only file"}
                                    << QStringList{"the file is read-only"};
    QTest::newRow("read-only folder") << QStringList{"read-only folder"}
                                      << QStringList{"Permission denied"};
    QTest::newRow("full disk") << QStringList{"full disk"} << QStringList{"File too large"};
    // Two failures in turn: each reason is said once, so two warnings and two signals come before
    // the recovery.
    QTest::newRow("read-only file, then full disk")
        << QStringList{"read-only file", "full disk"}
        << QStringList{"the file is read-only", "File too large"};
}

// A save that fails leaves the file as it was (a read-only one is not
// replaced), keeps what was typed for a window loaded again, and says so once
// for each reason, in the log and to the application; once more when a save
// works again.
void tst_QGkUiCtrl::failedSaveSaidOnce()
{
    QFETCH(QStringList, failures);
    QFETCH(QStringList, reasons);

    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE),
                            R"({"Form": {"groupBox": {"lineEdit": "before"}}})"));
    Start();
    // The spy records each change of the failure reason that the controller announces.
    QSignalSpy announced(m_ctrl.get(), SIGNAL(sgSaveFailureChanged(QString)));
    m_ctrl->OnSaveUiEdit();
    // The file after a working save is the reference that every failing save must leave untouched.
    const QByteArray before = GkReadFile(EditFile());
    QVERIFY(before.contains("before"));
    // The file list is kept too, so a failed save must leave no extra file behind.
    const QStringList files = QDir(m_ui->path()).entryList(QDir::Files);

    // Collects warnings only from here on, so earlier output does not count.
    WarningLog log;
    for (int i = 0; i < failures.size(); ++i) {
        // The 200 'x's make the new contents longer than the file, so under the size cap the write
        // cannot fit.
        const QString typed = QStringLiteral("typed while failing %1 ").arg(i) + QString(200, 'x');
        QWidget* window = Load("edit_form");
        QVERIFY(window);
        window->findChild<QLineEdit*>("lineEdit")->setText(typed);
        {
            // Scoped, so the staged failure is undone when this block ends, before the next
            // failure or the final save.
            const std::unique_ptr<Undo> failure = Fail(failures.at(i));
            QVERIFY2(failure, qPrintable(failures.at(i)));
            const QFile::Permissions permissions = QFile::permissions(EditFile());

            // Two saves under one failure must still give just one warning and one signal.
            m_ctrl->OnSaveUiEdit();
            m_ctrl->OnSaveUiEdit();
            // Closed and loaded again: it gets what was typed, from memory.
            QVERIFY(m_container->CloseWidget("edit_form"));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(Load("edit_form")->findChild<QLineEdit*>("lineEdit")->text(), typed);
            m_ctrl->OnSaveUiEdit();

            // The file's bytes, permissions and the folder's file list are all as before the
            // failure.
            QCOMPARE(GkReadFile(EditFile()), before);
            QCOMPARE(QFile::permissions(EditFile()), permissions);
            QCOMPARE(QDir(m_ui->path()).entryList(QDir::Files), files);
            const QStringList said = log.lines(EditFile());
            // One warning for each failure so far, that is i + 1.
            QCOMPARE(said.size(), i + 1);
            QVERIFY2(said.last().contains(reasons.at(i)), qPrintable(said.last()));
            QVERIFY(announced.isValid());
            QCOMPARE(announced.size(), i + 1);
            QCOMPARE(announced.last().first().toString(), reasons.at(i));
        }
    }

    // With every failure undone, this save works.
    m_ctrl->OnSaveUiEdit();
    const QString last = QStringLiteral("typed while failing %1 ").arg(failures.size() - 1);
    // The text typed under the last failure reaches the file.
    QVERIFY(SavedFile().value("Form")["groupBox"]["lineEdit"].toString().startsWith(last));
    const QStringList said = log.lines(EditFile());
    QCOMPARE(said.size(), failures.size() + 1);
    // The recovery is said once, in a warning that says the file was saved again.
    QVERIFY2(said.last().contains("saved again"), qPrintable(said.last()));
    QCOMPARE(announced.size(), failures.size() + 1);
    // An empty reason announces the recovery to the application.
    QCOMPARE(announced.last().first().toString(), QString());
    m_ctrl->OnSaveUiEdit();
    // A further working save adds no warning.
    QCOMPARE(log.lines(EditFile()).size(), failures.size() + 1);
}

void tst_QGkUiCtrl::rememberedComboEntry_data()
{
    QTest::addColumn<QByteArray>("entry"); // the combo box's entry in the file
    QTest::addColumn<QStringList>("items"); // as the plug-in fills them after the restore
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("kept"); // the entry in the file after the fill

    // Position 2 of these four items is "Cam 3", matching the index and text in third.
    const QStringList cameras{"Cam 1", "Cam 2", "Cam 3", "Cam 4"};
    const QByteArray third = R"({"index": 2, "text": "Cam 3"})";
    QTest::newRow("the same items: by position") << third << cameras << "Cam 3" << third;
    QTest::newRow("items in another order: by text")
        << third << QStringList{"Cam 3", "Cam 1", "Cam 2", "Cam 4"} << "Cam 3"
        << QByteArray(R"({"index": 0, "text": "Cam 3"})");
    // Filled twice there are eight items, and "Cam 3" is still at position 2, so the entry is
    // unchanged.
    QTest::newRow("the same items filled twice") << third << cameras + cameras << "Cam 3" << third;
    // A bare index 2 from an older file shows "Cam 3" and is then rewritten as index and text.
    QTest::newRow("an older file's position") << QByteArray("2") << cameras << "Cam 3" << third;
    // Not among the new items: the combo shows item 0, but the file keeps the remembered entry.
    QTest::newRow("entry no longer among the items")
        << third << QStringList{"Yard", "Gate"} << "Yard" << third;
    // Index 7 is past the four items, so "Cam 1" is shown and the file keeps 7.
    QTest::newRow("position past the items") << QByteArray("7") << cameras << "Cam 1" << QByteArray("7");
}

// A combo box that the plug-in fills after its window was restored shows
// the remembered entry when the new items hold it, and until then the file
// keeps that entry. What the user chooses afterwards is what a later fill
// shows.
void tst_QGkUiCtrl::rememberedComboEntry()
{
    QFETCH(QByteArray, entry);
    QFETCH(QStringList, items);
    QFETCH(QString, shown);
    QFETCH(QByteArray, kept);

    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE),
                            R"({"Filled": {"camera": )" + entry + R"(, "remark": "note"}})"));
    Start();
    QWidget* window = Load("edit_filled");
    QVERIFY(window);
    auto* combo = window->findChild<QComboBox*>("camera");
    // The combo starts empty, and its entry waits in the file for the fill.
    QCOMPARE(combo->count(), 0);
    m_ctrl->OnSaveUiEdit();
    // Saving before the fill keeps the entry exactly as it was.
    QCOMPARE(SavedFile().value("Filled")["camera"], JsonValue(entry));

    Fill(m_ctrl.get(), combo, items);
    QCOMPARE(combo->currentText(), shown);
    m_ctrl->OnSaveUiEdit();
    QCOMPARE(SavedFile().value("Filled")["camera"], JsonValue(kept));
    QCOMPARE(SavedFile().value("Filled")["remark"].toString(), QStringLiteral("note"));

    // Key_End chooses the last item, as a user would.
    QTest::keyClick(combo, Qt::Key_End);
    const QString chosen = items.last();
    QCOMPARE(combo->currentText(), chosen);
    // Cleared and filled again, the combo shows the user's choice at index items.size() - 1; with
    // cameras + cameras that is 7.
    combo->clear();
    Fill(m_ctrl.get(), combo, items);
    QCOMPARE(combo->currentText(), chosen);
    QCOMPARE(combo->currentIndex(), items.size() - 1);
}

// The parts of a composite widget are not the form's contents: no spin
// box's line edit, no field of a dialog open over a window, no entry for a
// window with nothing to keep, also where an older file held them.
void tst_QGkUiCtrl::innerWidgetsNotKept()
{
    QVERIFY(m_ui->writeFile(QLatin1String(GK_UI_EDIT_FILE),
                            R"({"Kinds": {"doubleSpinBox": {"qt_spinbox_lineedit": "3.25"}, "spinBox": 7,
                                          "timeEdit": "3600000"},
                                "Empty": null,
                                "Form": {"QFileDialog": {"fileNameEdit": "old.png"},
                                         "groupBox": {"lineEdit": "abc"}}})"));
    Start();
    QWidget* kinds = Load("edit_kinds");
    QWidget* form = Load("edit_form");
    QVERIFY(kinds && form && Load("edit_empty"));
    // The spin boxes are changed so that, if they were saved, 2.5 or 9 would show up in the file.
    kinds->findChild<QDoubleSpinBox*>("doubleSpinBox")->setValue(2.5);
    kinds->findChild<QSpinBox*>("spinBox")->setValue(9);
    QCOMPARE(kinds->findChild<QTimeEdit*>("timeEdit")->time(), QTime(1, 0));

    // Parented to the form, so the dialog's fields are children below the window.
    // DontUseNativeDialog makes those fields real child widgets.
    QFileDialog dialog(form);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    auto* fileName = dialog.findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(fileName);
    fileName->setText("typed.png");
    // The dialog's objectName is its class name, the key an older file held.
    QCOMPARE(dialog.objectName(), QStringLiteral("QFileDialog"));

    m_ctrl->OnSaveUiEdit();
    const QByteArray content = GkReadFile(EditFile());
    // Each inner name must be gone from the raw file, including "Empty", whose null entry is
    // dropped.
    for (const char* inner : {"qt_spinbox_lineedit", "spinBox", "QFileDialog", "png", "Empty"})
        QVERIFY2(!content.contains(inner), content.constData());
    QCOMPARE(SavedFile().value("Kinds")["timeEdit"].toString(), QStringLiteral("3600000"));
    QCOMPARE(SavedFile().value("Form")["groupBox"]["lineEdit"].toString(), QStringLiteral("abc"));
}

void tst_QGkUiCtrl::levelGating_data()
{
    // before is a level applied first, so each row starts from the state opposite to the one
    // expected.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");

    // admin_button needs level 5 and is enabled at 5 and above.
    QTest::newRow("level 5 widget at level 1") << 5 << 1 << "admin_button" << false;
    QTest::newRow("level 5 widget at level 5") << 1 << 5 << "admin_button" << true;
    QTest::newRow("level 5 widget at level 9") << 1 << 9 << "admin_button" << true;
    QTest::newRow("level 5 action at level 1") << 5 << 1 << "admin_action" << false;
    QTest::newRow("level 5 action at level 5") << 1 << 5 << "admin_action" << true;
    // A level written as text gates like a number.
    QTest::newRow("text level at level 4") << 5 << 4 << "word_edit" << false;
    QTest::newRow("text level at level 5") << 1 << 5 << "word_edit" << true;
    // level_one_button, in another window, is enabled at level 1 when coming from level 0.
    QTest::newRow("level 1 widget in another window") << 0 << 1 << "level_one_button" << true;
    // Widgets without the level property keep their own enabled state at every level.
    QTest::newRow("enabled widget without the property") << 5 << 1 << "plain_enabled" << true;
    QTest::newRow("disabled widget without the property") << 1 << 5 << "plain_disabled" << false;
}

void tst_QGkUiCtrl::levelGating()
{
    QFETCH(int, before);
    QFETCH(int, level);
    QFETCH(QString, name);
    QFETCH(bool, enabled);

    Start();
    QWidget* main = Load("level_main");
    QWidget* other = Load("level_other");
    QVERIFY(main && other);

    // Applies before and then level, so the result cannot just be the state left from loading.
    m_gate->UpdateWidgetsStateByLevel(before);
    m_gate->UpdateWidgetsStateByLevel(level);

    // Both windows are searched, since every window of the container is gated.
    QObject* target = main->findChild<QObject*>(name);
    if (!target)
        target = other->findChild<QObject*>(name);
    QVERIFY(target);
    // Actions are QObjects and not widgets, so the cast picks the right isEnabled.
    if (auto* action = qobject_cast<QAction*>(target))
        QCOMPARE(action->isEnabled(), enabled);
    else
        QCOMPARE(static_cast<QWidget*>(target)->isEnabled(), enabled);
}

void tst_QGkUiCtrl::unreadableLevelGatesAtAdministrator_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("enabled");

    // Rows name objects in form_mistakes whose level is not a plain whole number. Such objects
    // open at 5 and stay closed at 4.
    QTest::newRow("level in words at level 4") << "level_word" << 4 << false;
    QTest::newRow("level in words at level 5") << "level_word" << 5 << true;
    QTest::newRow("level true at level 1") << "level_bool" << 1 << false;
    QTest::newRow("level true at level 5") << "level_bool" << 5 << true;
    QTest::newRow("full-width digits at level 4") << "level_full_width" << 4 << false;
    QTest::newRow("full-width digits at level 5") << "level_full_width" << 5 << true;
    // 2.5 is not rounded down to a usable level, so the object stays closed at 4.
    QTest::newRow("level 2.5 at level 4") << "level_fraction" << 4 << false;
    QTest::newRow("level as an enumeration at level 4") << "level_enum" << 4 << false;
    QTest::newRow("level as an enumeration at level 5") << "level_enum" << 5 << true;
    // A member follows its group: closed at 4 and open at 5.
    QTest::newRow("administrator group at level 4") << "admin_group" << 4 << false;
    QTest::newRow("member of that group at level 4") << "group_member" << 4 << false;
    QTest::newRow("member of that group at level 5") << "group_member" << 5 << true;
    QTest::newRow("action in words at level 4") << "admin_action" << 4 << false;
    QTest::newRow("action in words at level 5") << "admin_action" << 5 << true;
    // Text that is a whole number is read as one.
    QTest::newRow("level \" 3 \" at level 2") << "level_text_three" << 2 << false;
    QTest::newRow("level \" 3 \" at level 3") << "level_text_three" << 3 << true;
}

// A level that is no whole number enables nobody below an administrator.
void tst_QGkUiCtrl::unreadableLevelGatesAtAdministrator()
{
    QFETCH(QString, name);
    QFETCH(int, level);
    QFETCH(bool, enabled);

    Start();
    QWidget* window = Load("form_mistakes");
    QVERIFY(window);
    QObject* target = window->findChild<QObject*>(name);
    QVERIFY(target);
    // From a level that gives the other answer.
    m_gate->UpdateWidgetsStateByLevel(enabled ? 1 : 9);
    // Comparing after the second change shows that the gate itself set the state.
    m_gate->UpdateWidgetsStateByLevel(level);
    if (auto* action = qobject_cast<QAction*>(target))
        QCOMPARE(action->isEnabled(), enabled);
    else
        QCOMPARE(static_cast<QWidget*>(target)->isEnabled(), enabled);
}

void tst_QGkUiCtrl::loginCaptions_data()
{
    QTest::addColumn<QList<int>>("levels"); // changes of level, in turn
    QTest::addColumn<QStringList>("expected"); // the captions after each

    QTest::newRow("log in, log out, log in")
        << QList<int>{5, 1, 2} << QStringList{"Log out", "Log in", "Log out"};
    // A second change to level 1 is no new logout, so the caption stays "Log in".
    QTest::newRow("logout announced twice")
        << QList<int>{5, 1, 1} << QStringList{"Log out", "Log in", "Log in"};
    // From operator level 2 to administrator level 5 someone is logged in throughout, so there is
    // no swap.
    QTest::newRow("operator, then administrator")
        << QList<int>{2, 5, 1} << QStringList{"Log out", "Log out", "Log in"};
}

// The login captions swap once each time someone logs in or out; a login
// button without a second caption keeps its own.
void tst_QGkUiCtrl::loginCaptions()
{
    QFETCH(QList<int>, levels);
    QFETCH(QStringList, expected);

    Start();
    QWidget* main = Load("level_main");
    QWidget* other = Load("level_other");
    // The same object name in two windows; the one in level_other has no second caption.
    auto* button = main->findChild<QPushButton*>("gk_global_button_login");
    auto* action = main->findChild<QAction*>("gk_global_action_login");
    auto* single = other->findChild<QPushButton*>("gk_global_button_login");
    QVERIFY(button && action && single);

    for (int i = 0; i < levels.size(); ++i) {
        m_gate->UpdateWidgetsStateByLevel(levels.at(i));
        QCOMPARE(button->text(), expected.at(i));
        QCOMPARE(action->text(), expected.at(i));
        QCOMPARE(single->text(), QStringLiteral("Single caption"));
    }
}

void tst_QGkUiCtrl::loginActionHolders_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("expected"); // the action's text after each change

    // A toolbar shows its actions through buttons of its own, which hold
    // the action too: every holder sees the one caption, swapped once.
    QTest::newRow("toolbar") << "level_toolbar" << QStringList{"Log out", "Log in", "Log out"};
    QTest::newRow("menu and toolbar")
        << "level_menu_toolbar" << QStringList{"Log out", "Log in", "Log out"};
}

void tst_QGkUiCtrl::loginActionHolders()
{
    QFETCH(QString, form);
    QFETCH(QStringList, expected);

    Start();
    QWidget* window = Load(form);
    QVERIFY(window);
    auto* action = window->findChild<QAction*>(GK_GLOBAL_ACTION_LOGIN);
    QVERIFY(action);

    // In, out, in: each change must swap the caption exactly once, whatever number of holders the
    // action has.
    const int levels[] = {5, 1, 5};
    for (int i = 0; i < 3; ++i) {
        m_gate->UpdateWidgetsStateByLevel(levels[i]);
        QCOMPARE(action->text(), expected.at(i));
    }
}

void tst_QGkUiCtrl::gatedAtLoad_data()
{
    QTest::addColumn<QList<int>>("levels"); // changes of level before the load
    QTest::addColumn<bool>("adminEnabled");
    QTest::addColumn<QString>("caption");

    // With no level change yet, the caption reads "Log in".
    QTest::newRow("nobody logged in yet") << QList<int>() << false << "Log in";
    QTest::newRow("administrator") << QList<int>{5} << true << "Log out";
    QTest::newRow("operator") << QList<int>{2} << false << "Log out";
    QTest::newRow("administrator, then logged out") << QList<int>{5, 1} << false << "Log in";
    QTest::newRow("above administrator") << QList<int>{10} << true << "Log out";
}

// A window is gated by the current level as it is loaded, and its login
// captions match those of the windows that went through every change.
void tst_QGkUiCtrl::gatedAtLoad()
{
    QFETCH(QList<int>, levels);
    QFETCH(bool, adminEnabled);
    QFETCH(QString, caption);

    Start();
    // level_other is loaded first and goes through the changes; level_main is loaded only
    // afterwards.
    QWidget* other = Load("level_other");
    for (int level : levels)
        m_gate->UpdateWidgetsStateByLevel(level);

    QWidget* main = Load("level_main");
    QVERIFY(main && other);
    QCOMPARE(main->findChild<QWidget*>("admin_button")->isEnabled(), adminEnabled);
    QCOMPARE(main->findChild<QAction*>("admin_action")->isEnabled(), adminEnabled);
    QVERIFY(main->findChild<QWidget*>("plain_enabled")->isEnabled());
    QVERIFY(!main->findChild<QWidget*>("plain_disabled")->isEnabled());
    QCOMPARE(main->findChild<QPushButton*>(GK_GLOBAL_BUTTON_LOGIN)->text(), caption);
    QCOMPARE(main->findChild<QAction*>(GK_GLOBAL_ACTION_LOGIN)->text(), caption);
    QVERIFY(other->findChild<QWidget*>("level_one_button")->isEnabled());

    // The next change treats it like every other window.
    m_gate->UpdateWidgetsStateByLevel(adminEnabled ? 1 : 5);
    QCOMPARE(main->findChild<QWidget*>("admin_button")->isEnabled(), !adminEnabled);
    QCOMPARE(main->findChild<QPushButton*>(GK_GLOBAL_BUTTON_LOGIN)->text(),
             adminEnabled ? QStringLiteral("Log in") : QStringLiteral("Log out"));
}

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot in turn.
QTEST_MAIN(tst_QGkUiCtrl)
#include "tst_qgkuictrl.moc"

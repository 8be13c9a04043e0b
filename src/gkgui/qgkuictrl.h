#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class QComboBox;
class QThread;
class QTimer;
class QWidget;
class QGkUiContainer;

// The saved edit contents, in the "ui" folder.
constexpr char GK_UI_EDIT_FILE[] = "uiedit.json";
// An unreadable "uiedit.json" is moved aside to this stem followed by the
// date and time and ".json", in the same folder.
constexpr char GK_UI_EDIT_UNREADABLE_STEM[] = "uiedit.unreadable-";
// A combo box's entry in the file: the position and the text of the chosen
// item. Older files hold the position alone, as a number.
constexpr char GK_UI_EDIT_COMBO_INDEX[] = "index";
constexpr char GK_UI_EDIT_COMBO_TEXT[] = "text";

// The edit-content controller of the loaded windows.
//
// It saves the contents of the edit widgets of every cached window to
// "uiedit.json" 50 ms after it is created and then every second, keyed by
// window and child object names, and once more when the container closes a
// window and when the application quits. Windows of one form share their
// entry, which holds what was last edited in any of them. The file keeps
// the entries of windows that are not loaded, and the values of widgets
// missing from a loaded window, and it is written only when an entry
// changed; a window with nothing to keep has no entry. A file that cannot
// be read as one JSON object is moved aside, with a warning, before
// anything replaces it. A window gets its last saved contents back when the
// container loads it, also when it is loaded again in the same run. Line
// edits that hide what is typed (any echo mode but Normal), spin boxes and
// dialogs opened over a window are neither saved nor restored.
//
// A save that fails (a read-only "ui" folder, a full disk, a file its owner
// made read-only, which is never replaced) leaves the file as it was, keeps
// the contents in memory and is tried again at the next period. Each new
// reason is logged once, and so is the first save that works again; both
// are announced by sgSaveFailureChanged.
//
// A combo box whose items are not there yet when its window is restored
// (the plug-in fills it later) keeps its remembered entry: the file goes on
// holding it, and the fill shows it through ShowRememberedEntry as soon as
// the items hold it, at the saved position or, where the items came in
// another order, by its text.
//
// Enabling widgets by the user level is the level gate's (qgklevelgate.h).
//
// The application object creates one controller on the window container.
class QGkUiCtrl : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkUiCtrl)

public:
    QGkUiCtrl(const QString& uiPath, QObject* container);
    ~QGkUiCtrl() override;

    // The first of combo box, line edit, text edit, plain text edit, time
    // edit, date edit, date-time edit and any other spin box that the widget
    // is decides its value; any other widget is the object of its named
    // child widgets' values, dialogs left out. A spin box, and a line edit
    // whose echo mode is not Normal, leave value untouched.
    static void SaveWidgetValue(QJsonValue& value, QObject* widget);
    static void RestoreWidgetValue(const QJsonValue& value, QObject* widget);

    // Shows the entry remembered for the combo box, restored from the file
    // or chosen by the user since, when its items hold it; true when it did.
    // The plug-in's fill calls it once the new items are in.
    bool ShowRememberedEntry(QComboBox* combo);

    // Why the last save failed; empty when it worked or none was tried.
    QString SaveFailure() const;

signals:
    // A save failed for a reason other than the last one, or (with an
    // empty reason) a save worked after a failure.
    void sgSaveFailureChanged(const QString& reason);

public slots:
    void OnSaveUiEdit();
    void OnRestoreEdit(QWidget* widget);

private:
    struct SavedStep;
    using SavedSteps = QVector<SavedStep>;
    // A combo box's entry as the file names it; without text for an entry
    // of an older file, which names the position alone.
    struct ComboEntry
    {
        int index = 0;
        QString text;
        bool hasText = false;
        // Not shown yet: the combo box's items do not hold it.
        bool pending = false;
    };
    using RememberedEntries = QHash<const QObject*, ComboEntry>;

    static void WalkSavedValue(SavedSteps& steps, const QString& name, QObject* widget,
                               const RememberedEntries* remembered);
    static QJsonValue ValueOfSteps(const SavedSteps& steps, int& next);
    static QJsonValue MergedValueOfSteps(const SavedSteps& steps, int& next,
                                         const QJsonValue& before);
    static void RestoreValue(const QJsonValue& value, QObject* widget, QGkUiCtrl* owner);
    void Remember(QComboBox* combo, const ComboEntry& entry);
    // Takes the entries of the cached windows and writes the file when one
    // changed (or an earlier write failed).
    void SaveChangedEntries();
    void WriteFile();

    QThread* m_pThread = nullptr;
    QTimer* m_pTimer = nullptr;
    // What the file holds once the pending write is done: read at start,
    // each loaded window's entry replaced at every save.
    QJsonObject m_savedContents;
    // The walk of each window, by its key, at the last save: a save that
    // walks the same steps again has nothing new for the file.
    QHash<QString, SavedSteps> m_savedSteps;
    // By combo box, the entry restored into it or chosen by the user since.
    RememberedEntries m_remembered;
    bool m_bUnwritten = true;
    QString m_strSaveFailure;
    // The application deletes the container before this controller.
    QPointer<QGkUiContainer> m_pContainer;
    QString m_strUiPath;
};

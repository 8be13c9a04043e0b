#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class QThread;
class QTimer;
class QWidget;
class QGkUiContainer;

// The saved edit contents, in the "ui" folder.
constexpr char GK_UI_EDIT_FILE[] = "uiedit.json";
// An unreadable "uiedit.json" is moved aside to this stem followed by the
// date and time and ".json", in the same folder.
constexpr char GK_UI_EDIT_UNREADABLE_STEM[] = "uiedit.unreadable-";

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
    static void WalkSavedValue(SavedSteps& steps, const QString& name, QObject* widget);
    static QJsonValue ValueOfSteps(const SavedSteps& steps, int& next);
    static QJsonValue MergedValueOfSteps(const SavedSteps& steps, int& next,
                                         const QJsonValue& before);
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
    bool m_bUnwritten = true;
    QString m_strSaveFailure;
    // The application deletes the container before this controller.
    QPointer<QGkUiContainer> m_pContainer;
    QString m_strUiPath;
};

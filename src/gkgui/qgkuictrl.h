#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QJsonValue;
class QThread;
class QTimer;
class QWidget;
class QGkUiContainer;

// The saved edit contents, in the "ui" folder.
constexpr char GK_UI_EDIT_FILE[] = "uiedit.json";

// The edit-content controller of the loaded windows.
//
// It saves the contents of the edit widgets of every cached window to
// "uiedit.json" 50 ms after it is created and then every second, keyed by
// window and child object names; it puts the saved contents back into a
// window when the container loads it, taking them from the file as it was
// when the controller was created; and on each change of the user level it
// enables or disables the widgets and actions that carry
// "gk_prop_int_user_level" and swaps the login captions.
//
// The application object creates one controller on the window container.
class QGkUiCtrl : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkUiCtrl)

public:
    QGkUiCtrl(const QString& uiPath, QObject* container);
    ~QGkUiCtrl() override;

    void UpdateWidgetsStateByLevel(int level);

    // The first of combo box, line edit, text edit, plain text edit, spin
    // box, time edit, date edit and date-time edit that the widget is
    // decides its value; any other widget is the object of its named child
    // widgets' values. A spin box leaves value untouched.
    static void SaveWidgetValue(QJsonValue& value, QObject* widget);
    static void RestoreWidgetValue(const QJsonValue& value, QObject* widget);

public slots:
    void OnSaveUiEdit();
    void OnRestoreEdit(QWidget* widget);

private:
    QThread* m_pThread = nullptr;
    QTimer* m_pTimer = nullptr;
    QJsonObject m_savedContents;
    // The application deletes the container before this controller.
    QPointer<QGkUiContainer> m_pContainer;
    QString m_strUiPath;
};

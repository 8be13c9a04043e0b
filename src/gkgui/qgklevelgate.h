#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QGkUiContainer;

// The user level while nobody is logged in: the users control's level then,
// and the level the windows loaded before the first change are gated by.
constexpr int GK_LEVEL_NOBODY = 1;
// The administrators' lowest level. A level property that is no whole
// number gates at it: a form's mistake must not open an administrator's
// widget to everyone.
constexpr int GK_LEVEL_ADMIN = 5;

// The gate of the loaded windows by user level.
//
// It enables or disables the widgets and actions that carry
// "gk_prop_int_user_level" by the current level (a value that is no whole
// number counts as GK_LEVEL_ADMIN; the form loader warns of it) and swaps
// the login captions once each time someone logs in or out, whatever holds
// them: every window on each change of the level, and each window as it is
// loaded, so that it looks as if it had gone through every change.
//
// The application object creates one gate on the window container and
// passes it the levels that the users control announces.
class QGkLevelGate : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkLevelGate)

public:
    explicit QGkLevelGate(QObject* container);

    void UpdateWidgetsStateByLevel(int level);

private slots:
    void OnGateWindow(QWidget* window);

private:
    int m_nLevel = GK_LEVEL_NOBODY;
    // The login captions show the second caption while someone is logged
    // in.
    bool m_bLoginCaptionsSwapped = false;
    // The application deletes the container before this gate.
    QPointer<QGkUiContainer> m_pContainer;
};

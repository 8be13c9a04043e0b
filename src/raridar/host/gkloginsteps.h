#pragma once

class QObject;
class QGkApplication;
class QGkUsersControl;

// The plug-in host's login steps, run through the users control; both do
// nothing of their own without one.

// The login action and button: the login dialog while nobody is logged in,
// otherwise the question whether to log the current user out.
void LoginOrLogout(QGkUsersControl* users, QGkApplication* app);

// The login popup of a main window that carries "gk_prop_bool_popup_login":
// runs the login dialog, which a successful login ends, and asks the
// application to quit, with a warning that says why, unless the dialog
// ended with the users control's own result and someone logged in. True
// when start-up goes on: no popup was asked for, or someone logged in.
bool RunLoginPopup(QObject* mainWidget, QGkUsersControl* users, QGkApplication* app);

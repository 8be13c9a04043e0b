/*
 * Runs the plug-in host's two login steps on top of the users control. The login action switches
 * between logging in and logging out according to the current level. The start-up popup turns
 * every startup login result other than a login into a warning and a request to quit.
 */
#include "gkloginsteps.h"

#include "gkhostlogging.h"
#include "gkproperties.h"
#include "qgklevelgate.h"
#include "qgkuserscontrol.h"

#include <QCoreApplication>

void LoginOrLogout(QGkUsersControl* users, QGkApplication* app)
{
    if (!users)
        return;
    if (users->CurrentLevel() == GK_LEVEL_NOBODY)
        users->ShowLoginDialog(app);
    else
        users->ConfirmLogout(app);
}

namespace {

// Maps each startup result to the reason quoted in the quit warning; a login maps to null, which
// RunLoginPopup takes as leave to go on.
const char* popupRefusal(QGkUsersControl::StartupLoginResult result)
{
    switch (result) {
    case QGkUsersControl::StartupNoStore:
        return "the user store could not be opened";
    case QGkUsersControl::StartupNoLoginDialog:
        return "there is no login dialog";
    case QGkUsersControl::StartupClosed:
        return "the login dialog was closed without a login";
    case QGkUsersControl::StartupLoggedOut:
        return "the login dialog was left through its logout button without a login";
    case QGkUsersControl::StartupLoggedIn:
        break;
    }
    return nullptr;
}

} // namespace

bool RunLoginPopup(QObject* mainWidget, QGkUsersControl* users, QGkApplication* app)
{
    if (!GetBoolProperty(GK_PROP_BOOL_POPUP_LOGIN, mainWidget))
        return true;
    const char* refusal = "there is no users control";
    if (users) {
        refusal = popupRefusal(users->RunStartupLogin(app));
        if (!refusal)
            return true;
    }
    qCWarning(lcHost, "The main window requires a login at start and %s: the shell quits", refusal);
    QCoreApplication::quit();
    return false;
}

#include "gkloginsteps.h"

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

bool RunLoginPopup(QObject* mainWidget, QGkUsersControl* users, QGkApplication* app)
{
    if (!GetBoolProperty(GK_PROP_BOOL_POPUP_LOGIN, mainWidget))
        return true;
    if (users && users->ShowLoginDialog(app))
        return true;
    QCoreApplication::quit();
    return false;
}

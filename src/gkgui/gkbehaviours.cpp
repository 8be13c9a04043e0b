#include "gkbehaviours.h"

#include "gkproperties.h"
#include "qgkapplication.h"

#include <QDockWidget>
#include <QList>
#include <QWidget>

bool SwapShiftText(QString& text, QObject* obj)
{
    const QString other = GetStringProperty(GK_PROP_STRING_SHILFT, obj);
    if (other.isEmpty())
        return false;
    obj->setProperty(GK_PROP_STRING_SHILFT, text);
    text = other;
    return true;
}

bool ShowDockWidgetOnClick(QObject* sender, QGkApplication* app)
{
    if (!sender || !app)
        return false;
    const QString name = GetStringProperty(GK_PROP_STRING_CLICKED_TO_SHOW_DOCKWIDGET, sender);
    if (name.isEmpty())
        return false;
    const QList<QWidget*> widgets = app->FindWidgets(name, nullptr);
    if (widgets.isEmpty())
        return false;
    for (QWidget* widget : widgets) {
        if (auto* dock = qobject_cast<QDockWidget*>(widget)) {
            if (dock->isHidden())
                dock->show();
            else
                dock->hide();
        }
    }
    return true;
}

bool OpenUiFileOnClick(QObject* sender, QGkApplication* app, bool doubleClick)
{
    if (!sender || !app)
        return false;
    const QString key = GetStringProperty(doubleClick ? GK_PROP_STRING_DOUBLE_CLICKED_TO_OPEN_UI_FILE
                                                      : GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE,
                                          sender);
    if (key.isEmpty())
        return false;
    QWidget* window = app->GetWidget(key);
    if (!window)
        return false;
    window->setProperty(GK_PROP_STRING_OPENED_BY_OBJECT, sender->objectName());
    // The hint alone, not added to the window's flags: the opened window
    // becomes a plain top-level window that stays on top.
    if (GetBoolProperty(GK_PROP_BOOL_STAY_ON_TOP, sender))
        window->setWindowFlags(Qt::WindowStaysOnTopHint);
    window->show();
    return true;
}

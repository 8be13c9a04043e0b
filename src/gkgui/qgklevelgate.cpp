#include "qgklevelgate.h"

#include "gkbehaviours.h"
#include "gkproperties.h"
#include "qgkuicontainer.h"

#include <QAbstractButton>
#include <QAction>
#include <QRegExp>
#include <QSet>
#include <QWidget>

namespace {

// The lowest level that enables the object, which carries the property.
int RequiredLevel(QObject* object)
{
    int level = GK_LEVEL_ADMIN;
    ToWholeNumber(object->property(GK_PROP_INT_USER_LEVEL), &level);
    return level;
}

// Enables the widgets and actions that carry a level by the given one and,
// when asked, swaps the login captions once. An action is visited once for
// each visited widget that holds it (a menu, a toolbar and the toolbar's
// own button), yet its caption is swapped once.
void GateWidgets(const QList<QWidget*>& widgets, int level, bool swapLoginCaptions)
{
    QSet<QAction*> swapped;
    for (QWidget* widget : widgets) {
        if (widget->property(GK_PROP_INT_USER_LEVEL).isValid())
            widget->setEnabled(level >= RequiredLevel(widget));

        if (swapLoginCaptions && widget->objectName() == QLatin1String(GK_GLOBAL_BUTTON_LOGIN)) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                QString caption = button->text();
                if (SwapShiftText(caption, button))
                    button->setText(caption);
            }
        }

        const QList<QAction*> actions = widget->actions();
        for (QAction* action : actions) {
            if (swapLoginCaptions && action->objectName() == QLatin1String(GK_GLOBAL_ACTION_LOGIN)
                && !swapped.contains(action)) {
                swapped.insert(action);
                QString text = action->text();
                if (SwapShiftText(text, action))
                    action->setText(text);
            }
            if (action->property(GK_PROP_INT_USER_LEVEL).isValid()) {
                if (level < RequiredLevel(action))
                    action->setDisabled(true);
                else
                    action->setEnabled(true);
            }
        }
    }
}

} // namespace

QGkLevelGate::QGkLevelGate(QObject* container)
    : m_pContainer(qobject_cast<QGkUiContainer*>(container))
{
    if (m_pContainer)
        connect(m_pContainer, &QGkUiContainer::sgnRestoreEdit, this, &QGkLevelGate::OnGateWindow);
}

void QGkLevelGate::UpdateWidgetsStateByLevel(int level)
{
    m_nLevel = level;
    // The login captions name whether someone is logged in: a change of
    // level that keeps that (an announcement repeated, another user's
    // level) leaves them as they are.
    const bool loggedIn = level != GK_LEVEL_NOBODY;
    const bool swapLoginCaptions = loggedIn != m_bLoginCaptionsSwapped;
    m_bLoginCaptionsSwapped = loggedIn;
    if (!m_pContainer)
        return;
    // An empty expression matches every object name.
    GateWidgets(m_pContainer->FindWidgets(QRegExp()), level, swapLoginCaptions);
}

void QGkLevelGate::OnGateWindow(QWidget* window)
{
    if (!window)
        return;
    QList<QWidget*> widgets{window};
    widgets += window->findChildren<QWidget*>();
    GateWidgets(widgets, m_nLevel, m_bLoginCaptionsSwapped);
}

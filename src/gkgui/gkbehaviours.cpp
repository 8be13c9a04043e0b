/*
 * Carries out the property-driven behaviours that clicks and window-state changes trigger:
 * swapping a holder's caption with the one kept in a dynamic property, keeping the full-screen
 * buttons and actions of a window in step with its state, toggling dock widgets that the sender
 * names, and opening a window whose key the sender names. FollowFullScreen builds on
 * SwapShiftText, so each swap also stores the caption it replaced. A private marker property
 * records which caption a holder shows, so a second call for the same state changes nothing. The
 * last two helpers find windows through the application object and return whether they acted.
 */
#include "gkbehaviours.h"

#include "gkproperties.h"
#include "qgkapplication.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QList>
#include <QSet>
#include <QWidget>

namespace {

// On a full-screen button or action: true while it shows the caption of a
// full-screen window. Absent means the form's caption, which names the
// normal state.
constexpr char GK_FULL_SCREEN_CAPTION_SHOWN[] = "_gk_full_screen_caption_shown";

} // namespace

bool SwapShiftText(QString& text, QObject* obj)
{
    // An empty second caption counts as none, so a swap never leaves a holder without text.
    const QString other = GetStringProperty(GK_PROP_STRING_SHILFT, obj);
    if (other.isEmpty())
        return false;
    // The current text goes where the other one was, so two swaps restore both: text "Full screen"
    // with property "Exit full screen" becomes text "Exit full screen" with property "Full
    // screen".
    obj->setProperty(GK_PROP_STRING_SHILFT, text);
    text = other;
    return true;
}

void FollowFullScreen(QWidget* window, QObject* sender)
{
    if (!window)
        return;
    const bool fullScreen = window->isFullScreen();

    // An action held by a menu and a toolbar is one holder.
    QSet<QObject*> holders;
    // The sender joins even when it carries neither name, so a button that was clicked to toggle
    // also follows.
    if (sender)
        holders.insert(sender);
    // The window is scanned along with its children, so a button or action that is named on the
    // window itself is found too.
    const QList<QWidget*> widgets = window->findChildren<QWidget*>() << window;
    for (QWidget* widget : widgets) {
        if (widget->objectName() == QLatin1String(GK_GLOBAL_BUTTON_FULL_SCREEN))
            holders.insert(widget);
        // A widget's actions include those added to menus and toolbars whatever their owner, which
        // a search by child alone would miss.
        const QList<QAction*> actions = widget->actions();
        for (QAction* action : actions) {
            if (action->objectName() == QLatin1String(GK_GLOBAL_ACTION_FULL_SCREEN))
                holders.insert(action);
        }
    }
    // This catches actions that are children of the window but belong to no widget's action list.
    const QList<QAction*> actions =
        window->findChildren<QAction*>(QLatin1String(GK_GLOBAL_ACTION_FULL_SCREEN));
    for (QAction* action : actions)
        holders.insert(action);

    for (QObject* holder : qAsConst(holders)) {
        // A holder that was never marked reads false, which matches a window that is not full
        // screen, so nothing is swapped until the state first changes.
        if (holder->property(GK_FULL_SCREEN_CAPTION_SHOWN).toBool() == fullScreen)
            continue;
        auto* action = qobject_cast<QAction*>(holder);
        // The action cast is tried first; a holder that is neither an action nor a button is
        // passed over.
        auto* button = action ? nullptr : qobject_cast<QAbstractButton*>(holder);
        QString text;
        if (action)
            text = action->text();
        else if (button)
            text = button->text();
        else
            continue;
        // A holder without a second caption keeps its text and stays unmarked, so a later call
        // tries it again.
        if (!SwapShiftText(text, holder))
            continue;
        if (action)
            action->setText(text);
        else
            button->setText(text);
        // The holder is marked only after a swap, so the marker tells which of the two captions is
        // showing.
        holder->setProperty(GK_FULL_SCREEN_CAPTION_SHOWN, fullScreen);
    }
}

bool ShowDockWidgetOnClick(QObject* sender, QGkApplication* app)
{
    if (!sender || !app)
        return false;
    // An empty name stops here; FindWidgets with a null parent would otherwise search every cached
    // window by that name.
    const QString name = GetStringProperty(GK_PROP_STRING_CLICKED_TO_SHOW_DOCKWIDGET, sender);
    if (name.isEmpty())
        return false;
    const QList<QWidget*> widgets = app->FindWidgets(name, nullptr);
    if (widgets.isEmpty())
        return false;
    // Widgets of that name that are not dock widgets are skipped, yet their match alone makes the
    // result true.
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
    // A double click and a single click read different properties, so one widget can open
    // different windows for each.
    const QString key = GetStringProperty(doubleClick ? GK_PROP_STRING_DOUBLE_CLICKED_TO_OPEN_UI_FILE
                                                      : GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE,
                                          sender);
    if (key.isEmpty())
        return false;
    // A key that the container cannot turn into a window ends here with false, and nothing is
    // shown.
    QWidget* window = app->GetWidget(key);
    if (!window)
        return false;
    // The opener's object name is stored on the window itself; an unnamed opener stores empty
    // text.
    window->setProperty(GK_PROP_STRING_OPENED_BY_OBJECT, sender->objectName());
    // The hint alone, not added to the window's flags: the opened window
    // becomes a plain top-level window that stays on top.
    if (GetBoolProperty(GK_PROP_BOOL_STAY_ON_TOP, sender))
        window->setWindowFlags(Qt::WindowStaysOnTopHint);
    window->show();
    return true;
}

#pragma once

#include <QString>

class QObject;
class QWidget;
class QGkApplication;

// Free helpers of the shell's property-driven behaviours, shared by the
// filter's default hooks, the application object, the edit-content
// controller and the plug-in host.

// Two-state captions: swaps text with the caption kept in
// "gk_prop_string_shilft". Returns false, changing nothing, when the object
// keeps no second caption.
bool SwapShiftText(QString& text, QObject* obj);

// Gives every full-screen button and action of the window, and the sender
// when there is one, the caption that names the window's state: its form's
// caption while the window is not full screen, the second caption while it
// is. The filter calls it on every change of a loaded window's state,
// whoever made it (the shell's toggle, the window manager, a key the
// plug-in binds); a holder that already shows the right caption keeps it.
void FollowFullScreen(QWidget* window, QObject* sender = nullptr);

// Shows or hides every dock widget named by the sender's
// "gk_prop_string_clicked_to_show_dockwidget"; true when that name matched
// any widget at all.
bool ShowDockWidgetOnClick(QObject* sender, QGkApplication* app);

// Opens and shows the window whose key the sender's
// "gk_prop_string_double_clicked_to_open_ui_file" (doubleClick) or
// "gk_prop_string_clicked_to_open_ui_file" names; true when it was shown.
bool OpenUiFileOnClick(QObject* sender, QGkApplication* app, bool doubleClick);

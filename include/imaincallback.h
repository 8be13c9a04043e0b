#pragma once

#include "gkprotocolmessage.h"

#include <QIcon>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

// What the shell offers its application plug-in. The plug-in receives this
// object in "Main_Create" and may use it until "Main_Delete" has returned;
// it never deletes it.
//
// Look-ups go by exact, case-sensitive object name: without a parent over
// every window the shell has loaded, with a parent over the parent and all
// its descendants.
//
// Threads. These may be called from any thread: UpdateWidget(QWidget*),
// ThumbnailItemAppend, ThumbnailItemRemove and LogString (they hand their
// work to the GUI thread, which does it from its event loop; a thread that
// is far ahead of the GUI thread waits in them until it catches up, and from
// "Main_Delete" on they drop the calls of other threads, so that the plug-in
// may join its threads there but must not block the GUI thread on them
// elsewhere), ForwardToFilter
// (which runs IMainFilter::ForwardedCall on the calling thread) and the two
// reserved SpareCallback operations. Every other operation touches widgets,
// the window list, the users or the controller link and works on the GUI
// thread only: called from another thread it does nothing, answers as when
// nothing is found (null, false, an empty list or object; SendIPCMessage
// sets the message's length to 0) and logs a warning naming it.
//
// The order of the operations is the binary contract with modules built
// apart from the shell: add nothing in between, change no signature.
class IMainCallback
{
public:
    virtual ~IMainCallback() = default;

    // Repaints every widget of that name, or one widget. A widget that no
    // longer exists when the GUI thread comes to it (its window was closed
    // meanwhile) is left alone, with a warning.
    virtual void UpdateWidget(const QString& name, QObject* parent) = 0;
    virtual void UpdateWidget(QWidget* widget) = 0;
    // The plug-in search folders, each ending with a separator.
    virtual QStringList GetDllPaths() = 0;
    // Appends one item per entry (the value as caption, the key as item data)
    // to every combo box of that name, then shows the first. The last
    // argument is passed along and not used.
    virtual void FillComboBox(const QString& name, const QMap<QString, QString>& items,
                              QObject* reserved) = 0;
    virtual void SetLineEditText(const QString& name, const QString& text, QObject* parent) = 0;
    virtual void SetWidgetValue(const QString& name, const QVariant& value, QObject* parent) = 0;
    virtual QList<QObject*> FindObjects(const QStringList& names, QObject* parent) = 0;
    virtual QList<QObject*> FindObjects(const QString& name, QObject* parent) = 0;
    // Widgets whose object name contains a match of the pattern.
    virtual QList<QWidget*> FindWidgets(const QRegExp& pattern, QObject* parent) = 0;
    virtual QList<QWidget*> FindWidgets(const QString& name, QObject* parent) = 0;
    // Reserved; always false.
    virtual bool SpareCallback(quintptr first, quintptr second) = 0;
    virtual bool SpareCallback2(quintptr first, quintptr second, quintptr third) = 0;
    // The window of that key, loaded from its form file on first use; not
    // shown. Null when it cannot be loaded.
    virtual QWidget* OpenWidget(const QString& key) = 0;
    // Both delete a window later. By window: the window given, cached or
    // not, true only when it was cached. By key: the key's cached window,
    // false when there is none.
    virtual bool CloseWidget(QObject* window) = 0;
    virtual bool CloseWidget(const QString& key) = 0;
    // Adds an item to the list widget of that name, or to the lists named
    // "gk_global_listwidget_thumbnail" under the widget of that name. The
    // name is UTF-8. Remove takes out the items added under the same name.
    virtual void ThumbnailItemAppend(const char* name, const QIcon& icon, const QString& text) = 0;
    virtual void ThumbnailItemRemove(const char* name) = 0;
    virtual void FillComboBoxItems(const QString& name, const QMap<QString, QString>& items,
                                   QObject* reserved) = 0;
    // The "user" object of the application's JSON configuration.
    virtual QJsonObject GetUserConfig() = 0;
    // Shows the text in every status bar named "statusbar", from the event
    // loop; a text over 1024 characters shows shortened and goes whole to the
    // log, once, as a warning.
    virtual void LogString(const QString& text) = 0;
    // "nouser" and "1" while nobody is logged in.
    virtual bool GetCurrentUser(QString& name, QString& level) = 0;
    // Puts an object tree the plug-in built under the shell's event filter.
    virtual bool InstallEventFilters(QObject* root) = 0;
    // Sends the message to the controller when connected, else drops it.
    // Only the body needs to be set; the shell stores its length. A body
    // longer than the link's frame limit (100 MiB of JSON text) is not sent:
    // the shell warns and stores the length 0, before it spends the time to
    // encode a body that is plainly over the limit.
    virtual void SendIPCMessage(GK_PROTOCOL_MESSAGE& message) = 0;
    // Calls IMainFilter::ForwardedCall with both arguments, on this thread.
    virtual void ForwardToFilter(qint64 first, qint64 second) = 0;
};

// A plug-in that logs every call it receives through qDebug, one line each:
// "plugin: <operation> <arguments>", objects by object name ("null" for
// none), events by their type number, flags as 0 or 1. Tests read the lines
// with a message handler, which runs inside the call, so that they can also
// look at the shell's state at the moment the plug-in is reached.
//
// Every hook answers false (CreateWidget: null) until the test asks for
// another answer through IMainCallback::ForwardToFilter:
//   ForwardToFilter(n, r)       hook number n (its place in IMainFilter, 4 to
//                               41) answers r != 0 from now on; for
//                               CreateWidget a non-zero answer makes a QLabel
//                               of the asked name
//   ForwardToFilter(100 + n, r) as (n, r), and hook n first deletes the object
//                               it was given, as a plug-in may
//   ForwardToFilter(300 + n, r) as (n, r), and hook n first calls deleteLater()
//                               on the object it was given
//   ForwardToFilter(0, 0)       every hook answers false, and deletes nothing
//                               (nor throws, nor answers CreateWidget oddly)
// and, for a plug-in that misbehaves (the block "Misbehaviour" below):
//   ForwardToFilter(200 + n, 1) hook n (4 to 41) throws a std::runtime_error
//                               "hook <n> failed"; (200 + n, 2) throws an int
//   ForwardToFilter(500, 1)     CreateWidget returns the parent it is given;
//                               (500, 2) the parent's window
//
// Init reads the "user" object of the shell's configuration:
//   "record_open_on_init"   a window key that Init opens
//   "record_open_while_built" {"at": element name, "key": window key}: the
//                           window that CreateWidget opens when the form
//                           loader asks for that element
//   "record_own_widget"     an element name for which CreateWidget returns a
//                           widget of this module's own class
//   "record_pending_timer"  true: Init starts a single-shot timer, with a
//                           lambda of this module, that fires only after an
//                           hour
//   "record_throw_on_delete" true: "Main_Delete" throws a std::runtime_error
//                           "release failed" after it freed the plug-in
//   "record_delete_in"      hook numbers whose hooks delete the object they
//                           are given from the start, as (100 + n, 0) does
//   "record_flood"          true: Init starts a thread that calls the
//                           any-thread callbacks as fast as it can until
//                           "Main_Delete" stops and joins it, which logs
//                           "flood stopped after <n> calls"
//   "record_send_on_delete" a message body that "Main_Delete" sends through
//                           SendIPCMessage, logging "sent on delete <length>"
// Widgets of the module's own class and the timer may outlive "Main_Delete";
// the module is built so that it really unloads when the shell unloads it.

#include "imainfilter.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

constexpr qint64 kDeleteFirst = 100;
constexpr qint64 kDeleteLaterFirst = 300;

// A widget class whose code lives in this module; it logs "own widget
// destroyed" as it goes, as a camera widget would stop its camera.
class OwnLabel : public QLabel
{
public:
    explicit OwnLabel(QWidget* parent)
        : QLabel(QStringLiteral("own"), parent)
    {
    }
    ~OwnLabel() override { qDebug("plugin: own widget destroyed"); }

protected:
    bool event(QEvent* event) override { return QLabel::event(event); }
};

QString Name(const QObject* object)
{
    return object ? object->objectName() : QStringLiteral("null");
}

QString Type(const QEvent* event)
{
    return event ? QString::number(int(event->type())) : QStringLiteral("null");
}

// ---- Misbehaviour: hooks that throw, CreateWidget answering an ancestor ----

constexpr qint64 kThrowFirst = 200;
constexpr qint64 kAncestorCall = 500;

class Misbehaviour
{
public:
    // Takes the calls it knows; false for the others.
    bool Forwarded(qint64 first, qint64 second)
    {
        if (first == 0) {
            m_throws.clear();
            m_ancestor = 0;
            return false;
        }
        if (first == kAncestorCall) {
            m_ancestor = int(second);
            return true;
        }
        if (first > kThrowFirst && first < kThrowFirst + 100) {
            m_throws.insert(int(first - kThrowFirst), int(second));
            return true;
        }
        return false;
    }

    void ReadConfig(const QJsonObject& config)
    {
        m_throwOnDelete = config.value(QStringLiteral("record_throw_on_delete")).toBool();
        const QJsonArray deletes = config.value(QStringLiteral("record_delete_in")).toArray();
        for (const QJsonValue& hook : deletes)
            m_configuredDeletes.insert(hook.toInt());
    }

    const QSet<int>& ConfiguredDeletes() const { return m_configuredDeletes; }

    void ThrowIfAsked(int hook) const
    {
        const int kind = m_throws.value(hook);
        if (kind == 1)
            throw std::runtime_error("hook " + std::to_string(hook) + " failed");
        if (kind == 2)
            throw 42;
    }

    QWidget* Ancestor(QWidget* parent) const
    {
        if (!parent || m_ancestor == 0)
            return nullptr;
        return m_ancestor == 1 ? parent : parent->window();
    }

    bool ThrowOnDelete() const { return m_throwOnDelete; }

private:
    QHash<int, int> m_throws;
    int m_ancestor = 0;
    bool m_throwOnDelete = false;
    QSet<int> m_configuredDeletes;
};

// ---- end of Misbehaviour ----

// ---- Flooding and sending at release (record_flood, record_send_on_delete) ----

class FloodAndSend
{
public:
    ~FloodAndSend() { Stop(); }

    // From Init, on the GUI thread.
    void Configure(IMainCallback* callback, const QJsonObject& config)
    {
        m_callback = callback;
        m_sendOnDelete = config.value(QStringLiteral("record_send_on_delete")).toObject();
        if (!config.value(QStringLiteral("record_flood")).toBool())
            return;
        QWidget* target = callback->FindWidgets(QStringLiteral("tr_label"), nullptr).value(0);
        m_worker = std::thread([this, callback, target] {
            while (!m_stop) {
                const qint64 n = m_calls++;
                callback->LogString(QStringLiteral("flood %1").arg(n));
                callback->ThumbnailItemAppend("thumbs_list", QIcon(), QStringLiteral("flood"));
                if (n % 64 == 63)
                    callback->ThumbnailItemRemove("thumbs_list");
                callback->UpdateWidget(target);
            }
        });
    }

    // From "Main_Delete".
    void Finish()
    {
        if (m_worker.joinable()) {
            Stop();
            qDebug("plugin: flood stopped after %lld calls", qint64(m_calls));
        }
        if (m_callback && !m_sendOnDelete.isEmpty()) {
            GK_PROTOCOL_MESSAGE message;
            message.body = m_sendOnDelete;
            m_callback->SendIPCMessage(message);
            qDebug("plugin: sent on delete %u", uint(message.length));
        }
    }

private:
    void Stop()
    {
        m_stop = true;
        if (m_worker.joinable())
            m_worker.join();
    }

    IMainCallback* m_callback = nullptr;
    QJsonObject m_sendOnDelete;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_calls{0};
};

// ---- End of flooding and sending at release ----

class RecordingFilter : public IMainFilter
{
public:
    explicit RecordingFilter(IMainCallback* callback)
        : m_callback(callback)
    {
        Log(QStringLiteral("Main_Create"));
    }

    // Forwards a call while it is freed, as anything it tears down may reach
    // the shell: the shell must no longer pass it on to this object.
    ~RecordingFilter() override
    {
        m_floodAndSend.Finish();
        if (m_callback)
            m_callback->ForwardToFilter(0, 0);
        Log(QStringLiteral("Main_Delete"));
    }

    int Init() override
    {
        Log(QStringLiteral("Init"));
        if (!m_callback)
            return 1;
        const QJsonObject config = m_callback->GetUserConfig();
        m_misbehaviour.ReadConfig(config);
        m_deletes.unite(m_misbehaviour.ConfiguredDeletes());
        const QJsonObject openWhileBuilt = config.value(QStringLiteral("record_open_while_built")).toObject();
        m_openAt = openWhileBuilt.value(QStringLiteral("at")).toString();
        m_openKey = openWhileBuilt.value(QStringLiteral("key")).toString();
        m_ownWidgetName = config.value(QStringLiteral("record_own_widget")).toString();
        if (config.value(QStringLiteral("record_pending_timer")).toBool())
            QTimer::singleShot(3600000, [] { Log(QStringLiteral("timer")); });
        m_floodAndSend.Configure(m_callback, config);
        const QString key = config.value(QStringLiteral("record_open_on_init")).toString();
        if (!key.isEmpty())
            m_callback->OpenWidget(key);
        return 1;
    }

    QWidget* CreateWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        Log(QStringLiteral("CreateWidget"), {className, Name(parent), name});
        m_misbehaviour.ThrowIfAsked(4);
        if (QWidget* ancestor = m_misbehaviour.Ancestor(parent))
            return ancestor;
        if (m_callback && !m_openAt.isEmpty() && name == m_openAt)
            m_callback->OpenWidget(m_openKey);
        if (!m_ownWidgetName.isEmpty() && name == m_ownWidgetName) {
            auto* own = new OwnLabel(parent);
            own->setObjectName(name);
            return own;
        }
        if (!m_results.value(4))
            return nullptr;
        auto* label = new QLabel(QStringLiteral("plugin"), parent);
        label->setObjectName(name);
        return label;
    }

    bool ActionTriggered(QObject* action, bool checked) override
    {
        return Answer(5, action, QStringLiteral("ActionTriggered"), {Name(action), Flag(checked)});
    }
    bool PaintEvent(QWidget* widget, QEvent* event) override
    {
        return Answer(6, widget, QStringLiteral("PaintEvent"), {Name(widget), Type(event)});
    }
    bool ButtonClicked(QObject* button, bool checked) override
    {
        return Answer(7, button, QStringLiteral("ButtonClicked"), {Name(button), Flag(checked)});
    }
    bool ButtonToggled(QObject* button, bool checked) override
    {
        return Answer(8, button, QStringLiteral("ButtonToggled"), {Name(button), Flag(checked)});
    }
    bool PolishEvent(QWidget* widget, QEvent* event) override
    {
        return Answer(9, widget, QStringLiteral("PolishEvent"), {Name(widget), Type(event)});
    }
    bool ComboBoxIndexChanged(QObject* comboBox, int index) override
    {
        return Answer(10, comboBox, QStringLiteral("ComboBoxIndexChanged"), {Name(comboBox), QString::number(index)});
    }
    bool MainWidgetPolish(QObject* mainWidget) override
    {
        return Answer(11, mainWidget, QStringLiteral("MainWidgetPolish"), {Name(mainWidget)});
    }
    bool SpareIntIntHook(QObject* sender, int first, int second) override
    {
        return Answer(12, sender, QStringLiteral("SpareIntIntHook"),
                      {Name(sender), QString::number(first), QString::number(second)});
    }
    bool SpareIntHook(QObject* sender, int value) override
    {
        return Answer(13, sender, QStringLiteral("SpareIntHook"), {Name(sender), QString::number(value)});
    }
    bool ValueChanged(QObject* sender, const QString& text) override
    {
        return Answer(14, sender, QStringLiteral("ValueChanged(text)"), {Name(sender), text});
    }
    bool ValueChanged(QObject* sender, double value) override
    {
        return Answer(15, sender, QStringLiteral("ValueChanged(double)"), {Name(sender), QString::number(value)});
    }
    bool ValueChanged(QObject* sender, int value) override
    {
        return Answer(16, sender, QStringLiteral("ValueChanged(int)"), {Name(sender), QString::number(value)});
    }
    bool CheckStateChanged(QObject* checkBox, int state) override
    {
        return Answer(17, checkBox, QStringLiteral("CheckStateChanged"), {Name(checkBox), QString::number(state)});
    }
    bool CurrentIndexChanged(QObject* sender, int index) override
    {
        return Answer(18, sender, QStringLiteral("CurrentIndexChanged"), {Name(sender), QString::number(index)});
    }
    bool MouseDoubleClickEvent(QObject* watched, QEvent* event) override
    {
        return Answer(19, watched, QStringLiteral("MouseDoubleClickEvent"), {Name(watched), Type(event)});
    }
    bool MousePressEvent(QObject* watched, QEvent* event) override
    {
        return Answer(20, watched, QStringLiteral("MousePressEvent"), {Name(watched), Type(event)});
    }
    bool MouseReleaseEvent(QObject* watched, QEvent* event) override
    {
        return Answer(21, watched, QStringLiteral("MouseReleaseEvent"), {Name(watched), Type(event)});
    }
    bool MouseMoveEvent(QObject* watched, QEvent* event) override
    {
        return Answer(22, watched, QStringLiteral("MouseMoveEvent"), {Name(watched), Type(event)});
    }
    bool NonClientMouseMoveEvent(QObject* watched, QEvent* event) override
    {
        return Answer(23, watched, QStringLiteral("NonClientMouseMoveEvent"), {Name(watched), Type(event)});
    }
    bool NonClientMousePressEvent(QObject* watched, QEvent* event) override
    {
        return Answer(24, watched, QStringLiteral("NonClientMousePressEvent"), {Name(watched), Type(event)});
    }
    bool KeyPressEvent(QObject* watched, QEvent* event) override
    {
        return Answer(25, watched, QStringLiteral("KeyPressEvent"), {Name(watched), Type(event)});
    }
    bool KeyReleaseEvent(QObject* watched, QEvent* event) override
    {
        return Answer(26, watched, QStringLiteral("KeyReleaseEvent"), {Name(watched), Type(event)});
    }
    bool ResizeEvent(QWidget* widget, QEvent* event) override
    {
        return Answer(27, widget, QStringLiteral("ResizeEvent"), {Name(widget), Type(event)});
    }
    bool CloseEvent(QWidget* widget, QEvent* event) override
    {
        return Answer(28, widget, QStringLiteral("CloseEvent"), {Name(widget), Type(event)});
    }
    bool DeferredDeleteEvent(QObject* watched, QEvent* event) override
    {
        return Answer(29, watched, QStringLiteral("DeferredDeleteEvent"), {Name(watched), Type(event)});
    }
    bool SpareEventHook(QObject* watched, QEvent* event) override
    {
        return Answer(30, watched, QStringLiteral("SpareEventHook"), {Name(watched), Type(event)});
    }
    bool CursorPositionChanged(QObject* lineEdit, int oldPos, int newPos) override
    {
        return Answer(31, lineEdit, QStringLiteral("CursorPositionChanged"),
                      {Name(lineEdit), QString::number(oldPos), QString::number(newPos)});
    }
    bool EditingFinished(QObject* lineEdit) override
    {
        return Answer(32, lineEdit, QStringLiteral("EditingFinished"), {Name(lineEdit)});
    }
    bool SelectionChanged(QObject* lineEdit) override
    {
        return Answer(33, lineEdit, QStringLiteral("SelectionChanged"), {Name(lineEdit)});
    }
    bool TextChanged(QObject* lineEdit, const QString& text) override
    {
        return Answer(34, lineEdit, QStringLiteral("TextChanged"), {Name(lineEdit), text});
    }
    bool TextEdited(QObject* lineEdit, const QString& text) override
    {
        return Answer(35, lineEdit, QStringLiteral("TextEdited"), {Name(lineEdit), text});
    }
    bool ShowEvent(QWidget* widget, QEvent* event) override
    {
        return Answer(36, widget, QStringLiteral("ShowEvent"), {Name(widget), Type(event)});
    }
    bool HideEvent(QWidget* widget, QEvent* event) override
    {
        return Answer(37, widget, QStringLiteral("HideEvent"), {Name(widget), Type(event)});
    }
    bool WheelEvent(QWidget* widget, QEvent* event) override
    {
        return Answer(38, widget, QStringLiteral("WheelEvent"), {Name(widget), Type(event)});
    }
    bool ItemSelectionChanged(QObject* tableWidget) override
    {
        return Answer(39, tableWidget, QStringLiteral("ItemSelectionChanged"), {Name(tableWidget)});
    }
    void IPCResponse(QSharedPointer<GK_PROTOCOL_MESSAGE> message) override
    {
        const QByteArray body =
            message ? QJsonDocument(message->body).toJson(QJsonDocument::Compact) : QByteArray("null");
        Log(QStringLiteral("IPCResponse"), {QString::fromUtf8(body)});
        m_misbehaviour.ThrowIfAsked(40);
    }
    void ForwardedCall(qint64 first, qint64 second) override
    {
        Log(QStringLiteral("ForwardedCall"), {QString::number(first), QString::number(second)});
        if (m_misbehaviour.Forwarded(first, second))
            return;
        m_misbehaviour.ThrowIfAsked(41);
        if (first == 0) {
            m_results.clear();
            m_deletes.clear();
            m_deletesLater.clear();
        } else if (first > kDeleteLaterFirst) {
            m_deletesLater.insert(int(first - kDeleteLaterFirst));
            m_results.insert(int(first - kDeleteLaterFirst), second != 0);
        } else if (first > kDeleteFirst) {
            m_deletes.insert(int(first - kDeleteFirst));
            m_results.insert(int(first - kDeleteFirst), second != 0);
        } else {
            m_results.insert(int(first), second != 0);
        }
    }

private:
    static QString Flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

    static void Log(const QString& operation, const QStringList& arguments = QStringList())
    {
        const QString line = QStringList(QStringList{operation} + arguments).join(QLatin1Char(' '));
        qDebug("plugin: %s", qUtf8Printable(line));
    }

    bool Answer(int hook, QObject* object, const QString& operation, const QStringList& arguments)
    {
        Log(operation, arguments);
        if (m_deletes.contains(hook))
            delete object;
        else if (object && m_deletesLater.contains(hook))
            object->deleteLater();
        m_misbehaviour.ThrowIfAsked(hook);
        return m_results.value(hook);
    }

    IMainCallback* m_callback;
    QHash<int, bool> m_results;
    QSet<int> m_deletes;
    QSet<int> m_deletesLater;
    // Where Init found it in the configuration.
    QString m_ownWidgetName;
    QString m_openAt;
    QString m_openKey;
    Misbehaviour m_misbehaviour;
    FloodAndSend m_floodAndSend;

public:
    bool ThrowsOnDelete() const { return m_misbehaviour.ThrowOnDelete(); }
};

} // namespace

GK_PLUGIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
    return new RecordingFilter(callback);
}

GK_PLUGIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    const bool throws = filter && static_cast<RecordingFilter*>(filter)->ThrowsOnDelete();
    delete filter;
    if (throws)
        throw std::runtime_error("release failed");
}

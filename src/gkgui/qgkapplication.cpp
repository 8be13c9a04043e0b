/*
 * Builds and runs the application around the global filter. The constructor wires the window
 * container, edit-content controller and level gate together, collects the plug-in folders and
 * applies the style sheet; Exec then drives the start-up hook, the main window and the event loop.
 * Without a parent, the widget helpers search every cached window through the container; under a
 * parent they use FindChildrenByName. They act on each match of the expected widget type and skip
 * the rest. Save failures reach this object through the controller's signal and become labels in
 * every status bar, held by guarded pointers. Edits and sliders are kept in step both ways through
 * the names their properties hold.
 */
#include "qgkapplication.h"

#include "gkbehaviours.h"
#include "gkfindchildren.h"
#include "gkguilogging.h"
#include "gkpaths.h"
#include "gkproperties.h"
#include "qgkfilter.h"
#include "qgkjson.h"
#include "qgklevelgate.h"
#include "qgkuicontainer.h"
#include "qgkuictrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QVariant>
#include <QWidget>

namespace {

// The notice in the status bars while edits cannot be saved; the argument is
// the reason.
const char kEditsNotSaved[] = QT_TRANSLATE_NOOP("QGkApplication", "Edits are not being saved: %1");

} // namespace

QGkApplication::QGkApplication(QGkFilter* filter, int& argc, char** argv)
    : QWfSingleApplication(argc, argv)
    , m_pFilter(filter)
{
    // The filter learns of this application before the container, controller and gate are created
    // with it.
    if (m_pFilter)
        m_pFilter->SetApplication(this);

    // The type is registered so that sgUpdateWidget can carry a QPointer<QWidget> when a
    // cross-thread emission makes the automatic connection queued.
    qRegisterMetaType<QPointer<QWidget>>();
    connect(this, &QGkApplication::sgUpdateWidget, this, &QGkApplication::OnUpdateWidget);

    m_strAppDir = getAppDirPath(QCoreApplication::applicationFilePath());
    const QString uiPath = m_strAppDir + QLatin1String(GK_APP_UI_FOLDER);
    // The controller and the gate are both built on the container, so it must exist first; the
    // container and the controller share the same ui folder path.
    m_pUiContainer = new QGkUiContainer(uiPath, m_pFilter);
    m_pUiCtrl = new QGkUiCtrl(uiPath, m_pUiContainer);
    m_pLevelGate = new QGkLevelGate(m_pUiContainer);
    // After the edit-content controller: a restored edit counts.
    connect(m_pUiContainer, &QGkUiContainer::sgnRestoreEdit, this, &QGkApplication::SyncLoadedEdits);
    connect(m_pUiCtrl, &QGkUiCtrl::sgSaveFailureChanged, this, &QGkApplication::ShowSaveFailure);
    // This covers windows restored while saving fails; ShowSaveFailure reaches only the windows
    // loaded when the reason changed.
    connect(m_pUiContainer, &QGkUiContainer::sgnRestoreEdit, this, [this](QWidget* window) {
        if (!EditSaveFailure().isEmpty())
            AddSaveNotices(window);
    });

    // Relative entries are folders of the application folder: nothing is
    // read from the current folder, which is whatever the starter chose. An
    // empty text names the application folder itself.
    const QJsonArray dllPaths =
        m_pUiContainer->GetUiConfig().value(QLatin1String(GK_UI_KEY_DLL_PATHS)).toArray();
    for (const QJsonValue& entry : dllPaths) {
        // A non-string entry reads as empty text, so it is treated like one and names the
        // application folder.
        QString path = entry.toString();
        if (QDir::isRelativePath(path))
            path.prepend(m_strAppDir);
        // Folders that do not exist are dropped, not kept for a later check.
        if (!QDir(path).exists())
            continue;
        AppendSlash(path);
        m_dllPaths.append(path);
    }
    // The application folder comes last, after every configured folder that exists.
    m_dllPaths.append(m_strAppDir);

    QFile styleSheet(uiPath + QLatin1String(GK_APP_STYLE_SHEET));
    // Without the style sheet file, Qt's default styling stays; the file's content is read as
    // UTF-8.
    if (styleSheet.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
}

QGkApplication::~QGkApplication()
{
    delete m_pUiContainer;
    m_pUiContainer = nullptr;
    // Deleted here, not with deleteLater(): the application goes after its
    // event loop has ended, and no later loop would carry out the deletion.
    delete m_pUiCtrl;
    m_pUiCtrl = nullptr;
    delete m_pLevelGate;
    m_pLevelGate = nullptr;
}

int QGkApplication::OnAppIn(int)
{
    // This is the start-up hook: when it returns 0, Exec stops with 0 before loading any window.
    // The argument is unused here.
    return 1;
}

int QGkApplication::OnAppOut(int exitCode)
{
    Q_UNUSED(exitCode);
    // Exec ignores this return value and returns the loop's exit code.
    return 1;
}

int QGkApplication::Exec(bool show)
{
    // These start-up steps are logged at warning level, so they appear even with debug lines
    // switched off.
    qCWarning(lcGui, "main in");
    if (!m_pUiContainer)
        return 0;

    qCWarning(lcGui, "On App In");
    if (OnAppIn(0) == 0)
        return 0;

    qCWarning(lcGui, "Get Main Widget");
    // A main window that cannot be loaded ends Exec with 0 without running the loop.
    QWidget* window = m_pUiContainer->GetWidget(MainWidgetKey());
    if (!window)
        return 0;
    setActivationWindow(window, true);

    qCWarning(lcGui, "Show Main Widget");
    if (show)
        window->show();

    qCWarning(lcGui, "App exec");
    // The flag marks the span of this loop, so MainWidgetClosed posts a quit only while it runs.
    m_bInExec = true;
    const int code = QApplication::exec();
    m_bInExec = false;
    OnAppOut(code);
    return code;
}

void QGkApplication::MainWidgetClosed()
{
    // Posted, as Qt ends the loop when the last window closes: the close
    // completes first. Outside Exec's loop (a window closed before it or
    // after it) there is nothing to end.
    if (m_bInExec)
        QCoreApplication::postEvent(this, new QEvent(QEvent::Quit));
}

QString QGkApplication::EditSaveFailure() const
{
    // Without a controller there is no failure to report.
    return m_pUiCtrl ? m_pUiCtrl->SaveFailure() : QString();
}

// A notice of its own in every status bar of the loaded windows, beside
// what the plug-in shows there, until saving works again.
void QGkApplication::ShowSaveFailure(const QString& reason)
{
    // Old notices are removed first, so a changed reason replaces them instead of adding a second
    // label; a notice whose bar was deleted is null, and deleting null does nothing.
    for (const QPointer<QLabel>& notice : qAsConst(m_saveNotices))
        delete notice.data();
    m_saveNotices.clear();
    // An empty reason means saving works again, and the notices stay removed.
    if (reason.isEmpty() || !m_pUiContainer)
        return;
    const QList<QWidget*> windows = m_pUiContainer->GetAllWidgets();
    for (QWidget* window : windows)
        AddSaveNotices(window);
}

void QGkApplication::AddSaveNotices(QWidget* window)
{
    // Nested status bars are found along with the window's own bar when the window is itself one.
    QList<QStatusBar*> bars = window->findChildren<QStatusBar*>();
    if (auto* bar = qobject_cast<QStatusBar*>(window))
        bars.append(bar);
    // The reason is read afresh, so the restore handler and ShowSaveFailure show the same text.
    const QString reason = EditSaveFailure();
    for (QStatusBar* bar : bars) {
        // Unnamed, so that the edit controller passes it over.
        auto* notice = new QLabel(tr(kEditsNotSaved).arg(reason), bar);
        // The tooltip names the edit file under the ui folder.
        notice->setToolTip(m_strAppDir + QLatin1String(GK_APP_UI_FOLDER) + QLatin1String(GK_UI_EDIT_FILE));
        // Dark on light, whatever colours the style sheet gives the bar.
        notice->setStyleSheet(QStringLiteral("color: #7a0000; background-color: #ffe08a; padding: 1px 6px;"));
        // Permanent widgets sit at the right of the bar and are not covered by temporary messages.
        bar->addPermanentWidget(notice);
        // The notice is tracked so that the next change of reason can remove it.
        m_saveNotices.append(notice);
    }
}

QStringList QGkApplication::GetDllPaths() const
{
    return m_dllPaths;
}

QString QGkApplication::GetAppDir() const
{
    return m_strAppDir;
}

void QGkApplication::OnUpdateWidgetsStateByLevel(int nLevel)
{
    // Without a gate, a level change is ignored.
    if (m_pLevelGate)
        m_pLevelGate->UpdateWidgetsStateByLevel(nLevel);
}

void QGkApplication::OnUpdateWidget(QPointer<QWidget> pWgt)
{
    // A null pointer here means the widget was deleted between emission and delivery.
    if (pWgt)
        pWgt->update();
}

QWidget* QGkApplication::GetWidget(const QString& key)
{
    return m_pUiContainer ? m_pUiContainer->GetWidget(key) : nullptr;
}

bool QGkApplication::CloseWidget(const QString& key)
{
    return m_pUiContainer && m_pUiContainer->CloseWidget(key);
}

bool QGkApplication::CloseWidget(QObject* window)
{
    return m_pUiContainer && m_pUiContainer->RemoveWidget(window);
}

void QGkApplication::DestroyWidgets()
{
    if (m_pUiContainer)
        m_pUiContainer->DestroyWidgets();
}

QWidget* QGkApplication::GetMainWidget() const
{
    return m_pUiContainer ? m_pUiContainer->GetMainWidget() : nullptr;
}

QJsonObject QGkApplication::GetUiConfig() const
{
    return m_pUiContainer ? m_pUiContainer->GetUiConfig() : QJsonObject();
}

bool QGkApplication::InstallFilter(QObject* root)
{
    if (!m_pUiContainer)
        return false;
    // The result says only that a container exists, not how the installation went.
    m_pUiContainer->InstallFilter(root);
    return true;
}

QList<QWidget*> QGkApplication::FindWidgets(const QString& name, QObject* parent) const
{
    // Without a parent the search spans every cached window; with one, only that subtree is
    // searched, with the parent itself last.
    if (!parent)
        return m_pUiContainer ? m_pUiContainer->FindWidgets(name) : QList<QWidget*>();
    return FindChildrenByName<QWidget>(parent, name, GkRootPlace::Last);
}

QList<QWidget*> QGkApplication::FindWidgets(const QRegExp& expression, QObject* parent) const
{
    if (!parent)
        return m_pUiContainer ? m_pUiContainer->FindWidgets(expression) : QList<QWidget*>();
    return FindChildrenByName<QWidget>(parent, expression, GkRootPlace::Last);
}

QList<QObject*> QGkApplication::FindObjects(const QString& name, QObject* parent) const
{
    if (!parent)
        return m_pUiContainer ? m_pUiContainer->FindObjects(name) : QList<QObject*>();
    return FindChildrenByName<QObject>(parent, name, GkRootPlace::Last);
}

void QGkApplication::SetEditText(const QString& name, const QString& text, QObject* parent)
{
    // Every line edit of that name gets the text; other widgets of the name are left alone.
    const QList<QWidget*> widgets = FindWidgets(name, parent);
    for (QWidget* widget : widgets) {
        if (auto* lineEdit = qobject_cast<QLineEdit*>(widget))
            lineEdit->setText(text);
    }
}

void QGkApplication::SetWidgetValue(const QString& name, const QVariant& value, QObject* parent)
{
    const QList<QWidget*> widgets = FindWidgets(name, parent);
    for (QWidget* widget : widgets) {
        // Only the numeric branches set ok: line edits, labels and check boxes always take the
        // value, while a spin box given "abc" keeps its value.
        bool ok = false;
        if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
            lineEdit->setText(value.toString());
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(value.toString());
        } else if (auto* checkBox = qobject_cast<QCheckBox*>(widget)) {
            // Only two states are used, so a tri-state box never becomes partially checked from
            // here.
            checkBox->setCheckState(value.toBool() ? Qt::Checked : Qt::Unchecked);
        } else if (auto* spinBox = qobject_cast<QSpinBox*>(widget)) {
            // For example, "12" sets 12 and "abc" changes nothing; the spin box clamps the number
            // to its own range.
            const int number = value.toInt(&ok);
            if (ok)
                spinBox->setValue(number);
        } else if (auto* doubleSpinBox = qobject_cast<QDoubleSpinBox*>(widget)) {
            const double number = value.toDouble(&ok);
            if (ok)
                doubleSpinBox->setValue(number);
        } else if (auto* lcd = qobject_cast<QLCDNumber*>(widget)) {
            const double number = value.toDouble(&ok);
            if (ok)
                lcd->display(number);
        }
    }
}

void QGkApplication::SetComboBoxItems(const QString& name, const QMap<QString, QString>& items,
                                      QObject* unused)
{
    Q_UNUSED(unused);
    // Every cached window is searched, since no parent is passed on.
    const QList<QWidget*> widgets = FindWidgets(name, nullptr);
    for (QWidget* widget : widgets) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo)
            continue;
        // Items are appended to what the combo box already holds, in QMap key order:
        // {"b":"Two","a":"One"} adds One with data "a", then Two with data "b".
        for (auto it = items.cbegin(); it != items.cend(); ++it)
            combo->addItem(it.value(), QVariant(it.key()));
        // The entry restored from the saved contents, else the first item.
        if (!m_pUiCtrl || !m_pUiCtrl->ShowRememberedEntry(combo))
            combo->setCurrentIndex(0);
    }
}

void QGkApplication::ToggleFullScreen(QObject* sender)
{
    if (!sender)
        return;
    // This is the outermost widget ancestor, so a dialog parented to another window toggles that
    // outer window rather than itself.
    QWidget* window = getTopLevelWidget(sender);
    if (!window)
        return;
    if (window->isFullScreen())
        window->showNormal();
    else
        window->showFullScreen();

    // The filter follows the state of the windows it watches; this covers
    // any other window, and a sender that is no named holder.
    FollowFullScreen(window, sender);
}

void QGkApplication::SyncEditToSlider(QObject* source)
{
    if (!source)
        return;
    bool ok = false;
    int value = 0;
    if (auto* lineEdit = qobject_cast<QLineEdit*>(source))
        value = lineEdit->text().toInt(&ok, 10);
    if (!ok) {
        if (auto* spinBox = qobject_cast<QSpinBox*>(source)) {
            value = spinBox->value();
            ok = true;
        }
    }
    if (!ok)
        return;

    // Without the property there is nothing to drive. A source without a parent, passed below as
    // null, searches every cached window.
    const QVariant sliders = source->property(GK_PROP_STRING_EDIT_VALUE_SLIDE);
    if (!sliders.isValid())
        return;
    // The slider names are matched among the parent's descendants, so only the edit's siblings and
    // their children are reached.
    const QList<QWidget*> widgets = FindWidgets(sliders.toString(), source->parent());
    for (QWidget* widget : widgets) {
        if (auto* slider = qobject_cast<QSlider*>(widget))
            slider->setValue(value);
    }
}

// The value a form gives an edit is set while the form is built, before the
// sliders that follow it exist or before the edit carries the property that
// names them: without this, the pair would disagree until the edit next
// changes.
void QGkApplication::SyncLoadedEdits(QWidget* window)
{
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // The window comes first, so a window that is itself an edit is synced too.
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        if (widget->property(GK_PROP_STRING_EDIT_VALUE_SLIDE).isValid())
            SyncEditToSlider(widget);
    }
}

void QGkApplication::SyncSliderToEdit(QObject* slider, int value)
{
    if (!slider)
        return;
    const QVariant edits = slider->property(GK_PROP_STRING_SLIDE_VALUE_EDIT);
    if (!edits.isValid())
        return;
    // The edits are searched for in the same scope as SyncEditToSlider, under the slider's parent.
    const QList<QWidget*> widgets = FindWidgets(edits.toString(), slider->parent());
    for (QWidget* widget : widgets) {
        // A line edit shows the number in decimal, while a spin box clamps it to its range.
        if (auto* lineEdit = qobject_cast<QLineEdit*>(widget))
            lineEdit->setText(QString::number(value));
        else if (auto* spinBox = qobject_cast<QSpinBox*>(widget))
            spinBox->setValue(value);
    }
}

QString QGkApplication::MainWidgetKey() const
{
    return QString::fromLatin1(GK_APP_MAIN_WIDGET_KEY);
}

QString QGkApplication::GetEditText(const QString& name, QObject* parent) const
{
    const QList<QWidget*> widgets = FindWidgets(name, parent);
    // The first line edit of that name, in search order, gives the text; with none, the result is
    // empty.
    for (QWidget* widget : widgets) {
        if (auto* lineEdit = qobject_cast<QLineEdit*>(widget))
            return lineEdit->text();
    }
    return QString();
}

void QGkApplication::ToggleFullScreen(const QString& name, QObject* parent)
{
    const QList<QWidget*> widgets = FindWidgets(name, parent);
    if (widgets.isEmpty())
        return;
    // Only the first match toggles, and leaving full screen goes to maximised, not to the previous
    // state.
    QWidget* widget = widgets.first();
    if (widget->isFullScreen())
        widget->showMaximized();
    else
        widget->showFullScreen();
}

void QGkApplication::FillTableWidgets(const QJsonObject& values)
{
    // Each table of this name in every cached window gets one new row at the end per call.
    const QList<QWidget*> widgets =
        FindWidgets(QString::fromLatin1(GK_GLOBAL_TABLE_WIDGET_JSONS), nullptr);
    for (QWidget* widget : widgets) {
        auto* table = qobject_cast<QTableWidget*>(widget);
        if (!table)
            continue;
        // The property lists one JSON key per column: keys ["id","name"] put values["id"] in
        // column 0 and values["name"] in column 1. A missing key or a non-string value gives empty
        // text.
        const QStringList keys = GetStringListProperty(GK_PROP_STRINGLIST_TABLE_WIDGET_JSON_KEYS, table);
        const int row = table->rowCount();
        table->insertRow(row);
        // A table refuses items beyond its columns without taking them.
        const int columns = qMin(keys.size(), table->columnCount());
        for (int column = 0; column < columns; ++column)
            table->setItem(row, column, new QTableWidgetItem(values.value(keys.at(column)).toString()));
    }
}

QWidget* getTopLevelWidget(QObject* object)
{
    QWidget* outermost = nullptr;
    // The walk climbs every ancestor to the root and keeps the last widget seen, even above
    // parents that are not widgets.
    for (QObject* current = object; current; current = current->parent()) {
        if (current->isWidgetType())
            outermost = static_cast<QWidget*>(current);
    }
    return outermost;
}

bool LoadWidgetJsonFile(QObject* widget, QGkApplication* application)
{
    if (!widget)
        return false;
    QString file = GetStringProperty(GK_PROP_STRING_WIDGET_JSON_FILE, widget);
    if (file.isEmpty())
        return false;
    // Only with an application is "/cfg/a.json" prefixed with the application folder; without one,
    // the name is used as given.
    if (application && (file.startsWith(QLatin1Char('\\')) || file.startsWith(QLatin1Char('/'))))
        file.prepend(application->GetAppDir());
    // Reading goes through the binary, ".dat" and text candidates; true is returned even when none
    // of them was found.
    LoadJsonWithFallback(file);
    return true;
}

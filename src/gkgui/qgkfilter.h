#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QEvent;
class QGkApplication;

// Reserved names of the form vocabulary. Form authors switch the shell's
// built-in behaviours on with these object names ("gk_global_...") and
// dynamic properties ("gk_prop_..."); every reader uses these constants.
constexpr char GK_GLOBAL_ACTION_FULL_SCREEN[] = "gk_global_action_full_screen";
constexpr char GK_GLOBAL_BUTTON_FULL_SCREEN[] = "gk_global_button_full_screen";
constexpr char GK_GLOBAL_DIALOG_PUSHBUTTON_OK[] = "gk_global_dialog_pushbutton_ok";
constexpr char GK_GLOBAL_DIALOG_PUSHBUTTON_CANCEL[] = "gk_global_dialog_pushbutton_cancel";
constexpr char GK_GLOBAL_DIALOG_PUSHBUTTON_KEYBOARD[] = "gk_global_dialog_pushbutton_keyboard";
constexpr char GK_GLOBAL_ACTION_LOGIN[] = "gk_global_action_login";
constexpr char GK_GLOBAL_BUTTON_LOGIN[] = "gk_global_button_login";
constexpr char GK_GLOBAL_ACTION_OPEN_IMAGES[] = "gk_global_action_open_images";
constexpr char GK_GLOBAL_BUTTON_OPEN_IMAGES[] = "gk_global_button_open_images";
constexpr char GK_GLOBAL_WIDGET_ZOOM_IMAGE[] = "gk_global_widget_zoom_image";
constexpr char GK_GLOBAL_LISTWIDGET_THUMBNAIL[] = "gk_global_listwidget_thumbnail";
constexpr char GK_GLOBAL_TABLE_WIDGET_JSONS[] = "gk_global_table_widget_jsons";

constexpr char GK_PROP_BOOL_CLOSE_TO_DELETE[] = "gk_prop_bool_close_to_delete";
constexpr char GK_PROP_BOOL_FULL_SCREEN[] = "gk_prop_bool_full_screen";
constexpr char GK_PROP_BOOL_HIDE_TITLE_WIDGET[] = "gk_prop_bool_hide_title_widget";
constexpr char GK_PROP_BOOL_NO_DOCK_FEATURE[] = "gk_prop_bool_no_dock_feature";
constexpr char GK_PROP_BOOL_POPUP_LOGIN[] = "gk_prop_bool_popup_login";
constexpr char GK_PROP_BOOL_START_TO_HIDE_WIDGET[] = "gk_prop_bool_start_to_hide_widget";
constexpr char GK_PROP_BOOL_STAY_ON_TOP[] = "gk_prop_bool_stay_on_top";
constexpr char GK_PROP_FLOAT_SCALE_FOR_ZOOM[] = "gk_prop_float_scale_for_zoom";
constexpr char GK_PROP_INT_USER_LEVEL[] = "gk_prop_int_user_level";
constexpr char GK_PROP_QIMAGE_FOR_ZOOM[] = "gk_prop_qimage_for_zoom";
constexpr char GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE[] = "gk_prop_string_clicked_to_open_ui_file";
constexpr char GK_PROP_STRING_CLICKED_TO_SHOW_DOCKWIDGET[] = "gk_prop_string_clicked_to_show_dockwidget";
constexpr char GK_PROP_STRING_DIR_PATH[] = "gk_prop_string_dir_path";
constexpr char GK_PROP_STRING_DOUBLE_CLICKED_TO_OPEN_UI_FILE[] = "gk_prop_string_double_clicked_to_open_ui_file";
constexpr char GK_PROP_STRING_EDIT_VALUE_SLIDE[] = "gk_prop_string_edit_value_slide";
constexpr char GK_PROP_STRING_FOR_ZOOM[] = "gk_prop_string_for_zoom";
constexpr char GK_PROP_STRING_OPENED_BY_OBJECT[] = "gk_prop_string_opened_by_object";
constexpr char GK_PROP_STRING_SHILFT[] = "gk_prop_string_shilft";
constexpr char GK_PROP_STRING_SLIDE_VALUE_EDIT[] = "gk_prop_string_slide_value_edit";
constexpr char GK_PROP_STRING_WIDGET_JSON_FILE[] = "gk_prop_string_widget_json_file";
constexpr char GK_PROP_STRING_WIDGET_KEY[] = "gk_prop_string_widget_key";
constexpr char GK_PROP_STRINGLIST_COMBOBOX_VALUES[] = "gk_prop_stringlist_combobox_values";
constexpr char GK_PROP_STRINGLIST_SLECTED_FILES[] = "gk_prop_stringlist_slected_files";
constexpr char GK_PROP_STRINGLIST_TABLE_WIDGET_JSON_KEYS[] = "gk_prop_stringlist_table_widget_json_keys";

// The on-screen keyboard that "gk_global_dialog_pushbutton_keyboard" runs.
#ifdef Q_OS_WIN
constexpr char GK_KEYBOARD_PROGRAM[] = "osk.exe";
#else
constexpr char GK_KEYBOARD_PROGRAM[] = "onboard";
#endif

// The one place where the UI framework reports what happens in the loaded
// windows. The wrapper widgets forward their signals to the hooks below, the
// form loader asks CreateWidget first for every widget it builds, and the
// window container installs the filter on every object of a loaded window so
// that eventFilter turns the interesting events into hook calls.
//
// A hook returns true when it handled the call. The base class carries the
// shell's property-driven default behaviours; the plug-in host derives from
// it and combines those with the plug-in's own handling. The order of the
// hooks is part of the plug-in interface, which repeats it: keep it.
class QGkFilter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkFilter)

public:
    explicit QGkFilter(QObject* parent = nullptr);
    ~QGkFilter() override;

    void SetApplication(QGkApplication* app);

    bool eventFilter(QObject* watched, QEvent* event) override;

    virtual QWidget* CreateWidget(const QString& className, QWidget* parent, const QString& name);
    virtual bool ActionTriggered(QObject* action, bool checked);
    virtual bool PaintEvent(QWidget* widget, QEvent* event);
    virtual bool ButtonClicked(QObject* button, bool checked);
    virtual bool ButtonToggled(QObject* button, bool checked);
    virtual bool PolishEvent(QWidget* widget, QEvent* event);
    virtual bool ComboBoxIndexChanged(QObject* comboBox, int index);
    virtual bool MainWidgetPolish(QObject* mainWidget);
    virtual bool SpareIntIntHook(QObject* sender, int first, int second);
    virtual bool SpareIntHook(QObject* sender, int value);
    virtual bool ValueChanged(QObject* sender, const QString& text);
    virtual bool ValueChanged(QObject* sender, double value);
    virtual bool ValueChanged(QObject* sender, int value);
    virtual bool CheckStateChanged(QObject* checkBox, int state);
    virtual bool CurrentIndexChanged(QObject* sender, int index);
    virtual bool MouseDoubleClickEvent(QObject* watched, QEvent* event);
    virtual bool MousePressEvent(QObject* watched, QEvent* event);
    virtual bool MouseReleaseEvent(QObject* watched, QEvent* event);
    virtual bool MouseMoveEvent(QObject* watched, QEvent* event);
    virtual bool NonClientMouseMoveEvent(QObject* watched, QEvent* event);
    virtual bool NonClientMousePressEvent(QObject* watched, QEvent* event);
    virtual bool KeyPressEvent(QObject* watched, QEvent* event);
    virtual bool KeyReleaseEvent(QObject* watched, QEvent* event);
    virtual bool ResizeEvent(QWidget* widget, QEvent* event);
    virtual bool CloseEvent(QWidget* widget, QEvent* event);
    virtual bool DeferredDeleteEvent(QObject* watched, QEvent* event);
    virtual bool SpareEventHook(QObject* watched, QEvent* event);
    virtual bool CursorPositionChanged(QObject* lineEdit, int oldPos, int newPos);
    virtual bool EditingFinished(QObject* lineEdit);
    virtual bool SelectionChanged(QObject* lineEdit);
    virtual bool TextChanged(QObject* lineEdit, const QString& text);
    virtual bool TextEdited(QObject* lineEdit, const QString& text);
    virtual bool ShowEvent(QWidget* widget, QEvent* event);
    virtual bool HideEvent(QWidget* widget, QEvent* event);
    virtual bool SpareIntHook2(QObject* sender, int value);
    virtual bool SliderMoved(QObject* slider, int value);
    virtual bool ItemSelectionChanged(QObject* tableWidget);

signals:
    // Repaints the widget from the GUI thread; may be emitted from any
    // thread. The guarded pointer lets a widget deleted before the queued
    // call arrives go untouched.
    void sgUpdateWidget(QPointer<QWidget> pWgt);

protected:
    QGkApplication* m_pApplication = nullptr;

private slots:
    void OnUpdateWidget(QPointer<QWidget> pWgt);

private:
    bool IsMainWidget(QObject* watched) const;
};

// The process's one filter object; null until the window container is built.
// Readers fetch it at each use and do nothing while it is null.
extern QGkFilter* g_pFilter;

bool GetBoolProperty(const char* name, QObject* obj);
QString GetStringProperty(const char* name, QObject* obj);
int GetIntProperty(const char* name, QObject* obj);
QStringList GetStringListProperty(const char* name, QObject* obj);

// Two-state captions: swaps text with the caption kept in
// "gk_prop_string_shilft". Returns false, changing nothing, when the object
// keeps no second caption.
bool SwapShiftText(QString& text, QObject* obj);

// Shows or hides every dock widget named by the sender's
// "gk_prop_string_clicked_to_show_dockwidget"; true when that name matched
// any widget at all.
bool ShowDockWidgetOnClick(QObject* sender, QGkApplication* app);

// Opens and shows the window whose key the sender's
// "gk_prop_string_double_clicked_to_open_ui_file" (doubleClick) or
// "gk_prop_string_clicked_to_open_ui_file" names; true when it was shown.
bool OpenUiFileOnClick(QObject* sender, QGkApplication* app, bool doubleClick);

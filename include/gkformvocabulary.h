#pragma once

// The form vocabulary: the reserved object names ("gk_global_...") and the
// dynamic properties ("gk_prop_...") with which a form author switches the
// shell's built-in behaviours on, and the window keys and object names the
// accounts' forms must carry. The shell and plug-ins use these constants
// rather than the strings; the line above each says what acts on it.
//
// Plain character arrays, so that a plug-in needs nothing else to use them:
// QString::fromLatin1, QLatin1String or QObject::property take them as they
// stand.

// Object names.

// QGkFilter::ActionTriggered: QGkApplication::ToggleFullScreen of the action's window.
constexpr char GK_GLOBAL_ACTION_FULL_SCREEN[] = "gk_global_action_full_screen";
// QGkFilter::ButtonClicked: QGkApplication::ToggleFullScreen of the button's window.
constexpr char GK_GLOBAL_BUTTON_FULL_SCREEN[] = "gk_global_button_full_screen";
// QGkFilter::ButtonClicked: accepts the enclosing dialog.
constexpr char GK_GLOBAL_DIALOG_PUSHBUTTON_OK[] = "gk_global_dialog_pushbutton_ok";
// QGkFilter::ButtonClicked: rejects the enclosing dialog.
constexpr char GK_GLOBAL_DIALOG_PUSHBUTTON_CANCEL[] = "gk_global_dialog_pushbutton_cancel";
// QGkFilter::ButtonClicked: runs GK_KEYBOARD_PROGRAM (qgkfilter.h) and waits for it.
constexpr char GK_GLOBAL_DIALOG_PUSHBUTTON_KEYBOARD[] = "gk_global_dialog_pushbutton_keyboard";
// QGkExeFilter::ActionTriggered: LoginOrLogout (gkloginsteps.cpp); QGkLevelGate swaps its text by level.
constexpr char GK_GLOBAL_ACTION_LOGIN[] = "gk_global_action_login";
// QGkExeFilter::ButtonClicked: LoginOrLogout (gkloginsteps.cpp); QGkLevelGate swaps its caption by level.
constexpr char GK_GLOBAL_BUTTON_LOGIN[] = "gk_global_button_login";
// QGkExeFilter::ActionTriggered: OpenImageFiles (gkimagefiles.cpp), the image-file dialog.
constexpr char GK_GLOBAL_ACTION_OPEN_IMAGES[] = "gk_global_action_open_images";
// QGkExeFilter::ButtonClicked: OpenImageFiles (gkimagefiles.cpp), the image-file dialog.
constexpr char GK_GLOBAL_BUTTON_OPEN_IMAGES[] = "gk_global_button_open_images";
// QGkExeFilter::PaintEvent and ShowEvent: the zoom image widget (gkzoomimage.cpp).
constexpr char GK_GLOBAL_WIDGET_ZOOM_IMAGE[] = "gk_global_widget_zoom_image";
// QGkExeFilter::OnThumbnailItemAppend: takes the thumbnails added to a widget holding it.
constexpr char GK_GLOBAL_LISTWIDGET_THUMBNAIL[] = "gk_global_listwidget_thumbnail";
// QGkApplication::FillTableWidgets appends a row of JSON values to it.
constexpr char GK_GLOBAL_TABLE_WIDGET_JSONS[] = "gk_global_table_widget_jsons";

// Properties.

// QGkFilter::CloseEvent: closing the top-level window deletes it and drops it from the cache.
constexpr char GK_PROP_BOOL_CLOSE_TO_DELETE[] = "gk_prop_bool_close_to_delete";
// QGkFilter::PolishEvent and MainWidgetPolish: the top-level window is shown maximised.
constexpr char GK_PROP_BOOL_FULL_SCREEN[] = "gk_prop_bool_full_screen";
// QGkFilter::PolishEvent: the dock widget's title bar becomes an empty widget.
constexpr char GK_PROP_BOOL_HIDE_TITLE_WIDGET[] = "gk_prop_bool_hide_title_widget";
// QGkFilter::MainWidgetPolish: every dock widget of the main window loses its features.
constexpr char GK_PROP_BOOL_NO_DOCK_FEATURE[] = "gk_prop_bool_no_dock_feature";
// RunLoginPopup (gkloginsteps.cpp), from QGkExeFilter::MainWidgetPolish: the login dialog at start.
constexpr char GK_PROP_BOOL_POPUP_LOGIN[] = "gk_prop_bool_popup_login";
// QGkFilter::PolishEvent: the widget starts hidden.
constexpr char GK_PROP_BOOL_START_TO_HIDE_WIDGET[] = "gk_prop_bool_start_to_hide_widget";
// OpenUiFileOnClick (gkbehaviours.cpp): the window this object opens stays on top.
constexpr char GK_PROP_BOOL_STAY_ON_TOP[] = "gk_prop_bool_stay_on_top";
// DrawZoomImage (gkzoomimage.cpp): the zoom image's scale, 1 when absent.
constexpr char GK_PROP_FLOAT_SCALE_FOR_ZOOM[] = "gk_prop_float_scale_for_zoom";
// QGkLevelGate::UpdateWidgetsStateByLevel: the lowest user level that enables the widget or action;
// a value that is no whole number enables it for administrators only.
constexpr char GK_PROP_INT_USER_LEVEL[] = "gk_prop_int_user_level";
// DrawZoomImage (gkzoomimage.cpp) paints it; LoadZoomImage writes it from GK_PROP_STRING_FOR_ZOOM.
constexpr char GK_PROP_QIMAGE_FOR_ZOOM[] = "gk_prop_qimage_for_zoom";
// OpenUiFileOnClick (gkbehaviours.cpp): key of the window to open on a click or trigger.
constexpr char GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE[] = "gk_prop_string_clicked_to_open_ui_file";
// ShowDockWidgetOnClick (gkbehaviours.cpp): name of the dock widgets the action shows or hides.
constexpr char GK_PROP_STRING_CLICKED_TO_SHOW_DOCKWIDGET[] = "gk_prop_string_clicked_to_show_dockwidget";
// OpenImageFiles (gkimagefiles.cpp): the dialog's start folder, the application folder when absent.
constexpr char GK_PROP_STRING_DIR_PATH[] = "gk_prop_string_dir_path";
// OpenUiFileOnClick (gkbehaviours.cpp): key of the window to open on a double-click.
constexpr char GK_PROP_STRING_DOUBLE_CLICKED_TO_OPEN_UI_FILE[] = "gk_prop_string_double_clicked_to_open_ui_file";
// QGkApplication::SyncEditToSlider: name of the sliders that follow this edit.
constexpr char GK_PROP_STRING_EDIT_VALUE_SLIDE[] = "gk_prop_string_edit_value_slide";
// LoadZoomImage (gkzoomimage.cpp): the file of the zoom image.
constexpr char GK_PROP_STRING_FOR_ZOOM[] = "gk_prop_string_for_zoom";
// Written by OpenUiFileOnClick (gkbehaviours.cpp): the name of the window's last opener.
constexpr char GK_PROP_STRING_OPENED_BY_OBJECT[] = "gk_prop_string_opened_by_object";
// SwapShiftText (gkbehaviours.cpp): the second caption, for full screen, login and QGkExeFilter::ButtonClicked.
constexpr char GK_PROP_STRING_SHILFT[] = "gk_prop_string_shilft";
// QGkApplication::SyncSliderToEdit: name of the edits that follow this slider while it is dragged.
constexpr char GK_PROP_STRING_SLIDE_VALUE_EDIT[] = "gk_prop_string_slide_value_edit";
// LoadWidgetJsonFile (qgkapplication.cpp): the JSON file it reads.
constexpr char GK_PROP_STRING_WIDGET_JSON_FILE[] = "gk_prop_string_widget_json_file";
// Written by QGkUiContainer on every loaded window: its key; QGkUiCtrl saves edits under it.
constexpr char GK_PROP_STRING_WIDGET_KEY[] = "gk_prop_string_widget_key";
// QGkFilter::PolishEvent: the combo box's item data, by position.
constexpr char GK_PROP_STRINGLIST_COMBOBOX_VALUES[] = "gk_prop_stringlist_combobox_values";
// Written by OpenImageFiles (gkimagefiles.cpp): the files chosen in the image-file dialog.
constexpr char GK_PROP_STRINGLIST_SLECTED_FILES[] = "gk_prop_stringlist_slected_files";
// QGkApplication::FillTableWidgets: the JSON names of the table's columns.
constexpr char GK_PROP_STRINGLIST_TABLE_WIDGET_JSON_KEYS[] = "gk_prop_stringlist_table_widget_json_keys";

// The prefix of every property name, and every property above in the same
// order. The form loader warns of a name in a form that begins with the
// prefix (in any letter case) and is none of these.
constexpr char GK_PROP_PREFIX[] = "gk_prop_";
constexpr const char* GK_PROP_NAMES[] = {
    GK_PROP_BOOL_CLOSE_TO_DELETE,
    GK_PROP_BOOL_FULL_SCREEN,
    GK_PROP_BOOL_HIDE_TITLE_WIDGET,
    GK_PROP_BOOL_NO_DOCK_FEATURE,
    GK_PROP_BOOL_POPUP_LOGIN,
    GK_PROP_BOOL_START_TO_HIDE_WIDGET,
    GK_PROP_BOOL_STAY_ON_TOP,
    GK_PROP_FLOAT_SCALE_FOR_ZOOM,
    GK_PROP_INT_USER_LEVEL,
    GK_PROP_QIMAGE_FOR_ZOOM,
    GK_PROP_STRING_CLICKED_TO_OPEN_UI_FILE,
    GK_PROP_STRING_CLICKED_TO_SHOW_DOCKWIDGET,
    GK_PROP_STRING_DIR_PATH,
    GK_PROP_STRING_DOUBLE_CLICKED_TO_OPEN_UI_FILE,
    GK_PROP_STRING_EDIT_VALUE_SLIDE,
    GK_PROP_STRING_FOR_ZOOM,
    GK_PROP_STRING_OPENED_BY_OBJECT,
    GK_PROP_STRING_SHILFT,
    GK_PROP_STRING_SLIDE_VALUE_EDIT,
    GK_PROP_STRING_WIDGET_JSON_FILE,
    GK_PROP_STRING_WIDGET_KEY,
    GK_PROP_STRINGLIST_COMBOBOX_VALUES,
    GK_PROP_STRINGLIST_SLECTED_FILES,
    GK_PROP_STRINGLIST_TABLE_WIDGET_JSON_KEYS,
};

// The accounts' forms.

// Window keys of the login and logout dialogs.
constexpr char GK_USERS_KEY_LOGIN_DIALOG[] = "users_manager";
constexpr char GK_USERS_KEY_LOGOUT_DIALOG[] = "logout";

// Object names the users control (QGkUsersControl) looks for in the forms.
constexpr char GK_USERS_USER_MANAGER[] = "gk_user_manager";
constexpr char GK_USERS_LISTWIDGET_USERS[] = "gk_listwidget_users";
constexpr char GK_USERS_LOGOUT[] = "gk_logout";
constexpr char GK_USERS_LABEL_USER[] = "gk_label_user";
constexpr char GK_USERS_COMBOBOX_USER[] = "gk_combobox_user";
constexpr char GK_USERS_EDIT_PASSWORD[] = "gk_edit_password";
constexpr char GK_USERS_LOGIN_WARNING[] = "gk_login_warning";
constexpr char GK_USERS_LABEL_USER_LEVEL_STR[] = "gk_label_user_level_str";
constexpr char GK_USERS_BUTTON_LOGIN[] = "gk_button_login";
constexpr char GK_USERS_BUTTON_LOGIN_CANCEL[] = "gk_button_login_cancel";
constexpr char GK_USERS_BUTTON_LOGOUT[] = "gk_button_logout";
constexpr char GK_USERS_BUTTON_CHANGE_PS[] = "gk_button_change_ps";
constexpr char GK_USERS_BUTTON_ADD_USER[] = "gk_button_add_user";
constexpr char GK_USERS_EDIT_OLD_PASSWORD[] = "gk_edit_old_password";
constexpr char GK_USERS_EDIT_NEW_PASSWORD[] = "gk_edit_new_password";
constexpr char GK_USERS_EDIT_NEW_PASSWORD_AGAIN[] = "gk_edit_new_password_again";
constexpr char GK_USERS_LABEL_SHOW_ERROR[] = "gk_label_show_error";
constexpr char GK_USERS_EDIT_NEW_USER[] = "gk_edit_new_user";
constexpr char GK_USERS_CMB_ADD_USER_LEVEL[] = "gk_cmb_add_user_level";
constexpr char GK_USERS_LABEL_SHOW_USER[] = "gk_label_show_user";
constexpr char GK_USERS_TAB_MANAGER[] = "gk_tab_manager";
constexpr char GK_USERS_TAB_USERS[] = "tab_users";

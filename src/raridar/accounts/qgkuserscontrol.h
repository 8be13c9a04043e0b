#pragma once

#include "gkformvocabulary.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QComboBox;
class QDialog;
class QEvent;
class QListWidget;
class QListWidgetItem;
class QWidget;
class QGkApplication;
class QGkUsersManager;

// The current user while nobody is logged in (the level is then
// GK_LEVEL_NOBODY, qgklevelgate.h), and the administrators' lowest level.
constexpr char GK_USERS_NOBODY[] = "nouser";
constexpr int GK_USERS_LEVEL_ADMIN = 5;

// The login dialog ends with this result when the user logs out through
// it and, at the login a main window requires at start, when someone logs
// in: only the latter lets that start go on.
constexpr int GK_USERS_LOGIN_DIALOG_RESULT = 12;

// Results of the logout dialog: refused (cancelled, QDialog::Rejected), or
// confirmed with the current user's password, which is also the answer
// when there is no logout dialog.
constexpr int GK_USERS_LOGOUT_REFUSED = 0;
constexpr int GK_USERS_LOGOUT_CONFIRMED = 1;

// Between the id and the level name in a row of the users list.
constexpr char GK_USERS_ROW_SEPARATOR[] = " | ";

// The shell's account controller. It keeps who is logged in and at which
// level, runs the login and logout dialogs, changes the current user's
// password, lets an administrator add and delete users, and announces every
// change of the level with sgUpdateWidgetsStateByLevel.
//
// It owns the user store and no window: its dialogs are windows of the form
// files, opened by key through the application object, and every widget it
// reads or writes is found by a fixed object name. The plug-in host creates
// it, passes it the application object with each call and feeds it the
// polished widgets, clicked buttons and changed combo boxes of the loaded
// windows. The windows and widgets it remembers are guarded, so one that the
// window container deleted is looked up afresh instead of being used.
class QGkUsersControl : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkUsersControl)

public:
    // Opens the store "users.db" in dataFolder (ending in "/") with the
    // passwords of the application's "user" settings object; without a store
    // nobody can log in and the control does nothing. The settings have no
    // default, so that no caller can leave the configured passwords out.
    QGkUsersControl(const QString& dataFolder, const QJsonObject& userSettings);
    ~QGkUsersControl() override;

    // Runs the login dialog; true only when it ended through a logout.
    // The dialog stays open after a login, showing whether it succeeded.
    bool ShowLoginDialog(QGkApplication* app);

    // How the login that a main window asks for at start ended.
    enum StartupLoginResult {
        // Someone logged in, which ended the dialog with the control's own
        // result.
        StartupLoggedIn,
        // The store could not be opened: nobody can log in.
        StartupNoStore,
        // There is no login dialog under its window key.
        StartupNoLoginDialog,
        // Closed without a login: its title-bar button, Escape, a dialog
        // button.
        StartupClosed,
        // Left through its logout button, with nobody logged in.
        StartupLoggedOut,
    };
    Q_ENUM(StartupLoginResult)

    // Runs the login dialog for the login a main window requires at start:
    // unlike the toolbar's, a successful login ends it.
    StartupLoginResult RunStartupLogin(QGkApplication* app);
    // Runs the logout dialog and returns its result;
    // GK_USERS_LOGOUT_CONFIRMED without one.
    int ShowLogoutDialog(QGkApplication* app);
    // Asks whether to log the current user out, and does so on Ok.
    void ConfirmLogout(QGkApplication* app);

    bool InitWidget(QObject* widget, QGkApplication* app);
    // False when an add-user request was refused or the store did not take
    // the new user; true otherwise.
    bool OnButtonClicked(const QString& objectName, QGkApplication* app);
    bool OnComboBoxChanged(QObject* sender, int index, QGkApplication* app);

    QString CurrentUser() const;
    int CurrentLevel() const;

    // What ChangePassword did. Every result but NothingToChange comes with
    // a message for the user.
    enum ChangePasswordResult {
        PasswordChanged = 1,
        // No user-manager dialog, store or old-password field.
        NothingToChange = 0,
        // The old password is wrong, or nobody is logged in.
        WrongPassword = -1,
        NoNewPassword = -2,
        PasswordTooShort = -3,
        PasswordsDiffer = -4,
        // The store did not write the new password.
        PasswordNotSaved = -5,
    };
    Q_ENUM(ChangePasswordResult)

    // Changes the current user's password from the password fields of the
    // loaded windows.
    ChangePasswordResult ChangePassword(QGkApplication* app, QString& message);

    // "操作员" below the administrator level, "管理员" from it on.
    static QString LevelName(int level);

signals:
    void sgUpdateWidgetsStateByLevel(int level);
    void sgUpdateUserList();

public slots:
    void OnListWidgetItemDoubleClicked(QListWidgetItem* item);
    void OnUpdateUserList();

protected:
    // Each opening of the user manager starts without typed passwords or an
    // old message, and its level box at the operator level.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ExecLoginDialog(QGkApplication* app, bool endOnLogin, int& result);
    bool SetUserManagerDialog(QDialog* dialog, QGkApplication* app);
    void RefreshUserManager(QGkApplication* app);
    void ShowCurrentUser(QGkApplication* app);
    bool Login(QGkApplication* app);
    void Logout(QGkApplication* app);
    void ConfirmLogoutWithPassword(QGkApplication* app);
    bool AddUser(QGkApplication* app);
    void NotifyLevelChanged(QGkApplication* app);
    bool InitUsersList(QObject* widget);
    void ForgetTypedTexts(QGkApplication* app);
    void ReportStoreFailure(const char* what, const QString& id, const QString& reason);

    static void ClearPasswordFields(const QList<QWidget*>& widgets);
    static void ChooseOperatorLevel(QComboBox* combo);

    static QVariant GetWidgetText(QGkApplication* app, const QString& name, QObject* parent);
    static QVariant GetComboData(QGkApplication* app, const QString& name, QObject* parent);
    static void SetWidgetsValue(const QVariant& value, QGkApplication* app, const QString& name,
                                QObject* parent);
    static void ShowFirstWidget(QGkApplication* app, const QString& name, QObject* parent,
                                bool visible);

    QString m_strCurrentUser;
    int m_nLevel;
    std::unique_ptr<QGkUsersManager> m_pUsersManager;
    QPointer<QDialog> m_pLoginDialog;
    QPointer<QDialog> m_pUserManagerDialog;
    QPointer<QDialog> m_pLogoutDialog;
    QPointer<QListWidget> m_pUsersList;
    QList<QPointer<QWidget>> m_loginComboBoxes;
    // While the start-up login runs: a successful login ends the dialog.
    bool m_bEndLoginDialogOnLogin = false;
};

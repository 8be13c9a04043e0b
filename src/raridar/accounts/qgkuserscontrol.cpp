#include "qgkuserscontrol.h"

#include "gkaccountslogging.h"
#include "qgkapplication.h"
#include "qgklevelgate.h"
#include "qgkusersmanager.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QWidget>

namespace {

// The texts the operator reads, translated under the control's own context.
// The login notices are whole rich texts, translated as they stand.
const char kLoginSuccessful[] = QT_TRANSLATE_NOOP("QGkUsersControl",
    "<html><head / ><body><p><span style = color:#00ff00;>log in successful< / span>< / p>"
    "< / body>< / html>");
const char kLoginFailed[] = QT_TRANSLATE_NOOP("QGkUsersControl",
    "<html><head / ><body><p><span style = color:#ff0000;>log in failed< / span>< / p>"
    "< / body>< / html>");

const char kWarningTitle[] = QT_TRANSLATE_NOOP("QGkUsersControl", "Warning");
const char kCannotDeleteCurrentUser[] = QT_TRANSLATE_NOOP("QGkUsersControl", "Can't delete the current user!");
const char kConfirmDeleteUser[] = QT_TRANSLATE_NOOP("QGkUsersControl", "Are you sure to delete the user:%1?");

const char kWrongPassword[] = QT_TRANSLATE_NOOP("QGkUsersControl", "wrong password!");
const char kEnterNewPassword[] = QT_TRANSLATE_NOOP("QGkUsersControl", "please enter new password!");
const char kPasswordTooShort[] = QT_TRANSLATE_NOOP("QGkUsersControl", "password isn't less than 3 charactor!");
const char kPasswordsDiffer[] = QT_TRANSLATE_NOOP("QGkUsersControl", "The tow new passwords do not matched!");
const char kPasswordNotSaved[] = QT_TRANSLATE_NOOP("QGkUsersControl", "failed to change password!");
const char kPasswordChanged[] = QT_TRANSLATE_NOOP("QGkUsersControl", "success to change password!");
// How the user manager names nobody logged in.
const char kNobodyShown[] = QT_TRANSLATE_NOOP("QGkUsersControl", "nouser");

// The account that can never be deleted through the users list.
const char kRootUser[] = "root";

// What an administrator's change that the store refused says: the user's id
// and the database's reason.
const char kUserNotAdded[] = QT_TRANSLATE_NOOP("QGkUsersControl", "The user %1 was not added: %2");
const char kUserNotDeleted[] = QT_TRANSLATE_NOOP("QGkUsersControl", "The user %1 was not deleted: %2");

// The account windows' password fields.
const char* const kPasswordFields[] = {GK_USERS_EDIT_PASSWORD, GK_USERS_EDIT_OLD_PASSWORD,
                                       GK_USERS_EDIT_NEW_PASSWORD, GK_USERS_EDIT_NEW_PASSWORD_AGAIN};

const int kMinimumIdLength = 3;
const int kMinimumPasswordLength = 3;

// An empty field reads as an empty text, never as a missing widget.
QVariant fieldText(const QString& text)
{
    return QVariant(text.isNull() ? QString(QLatin1String("")) : text);
}

} // namespace

QGkUsersControl::QGkUsersControl(const QString& dataFolder, const QJsonObject& userSettings)
    : m_strCurrentUser(QString::fromLatin1(GK_USERS_NOBODY))
    , m_nLevel(GK_LEVEL_NOBODY)
    , m_pUsersManager(std::make_unique<QGkUsersManager>(dataFolder))
{
    // The connection password only counts while the connection opens.
    m_pUsersManager->ApplyUserSettings(userSettings);
    if (!m_pUsersManager->Open())
        m_pUsersManager.reset();

    connect(this, SIGNAL(sgUpdateUserList()), this, SLOT(OnUpdateUserList()));
}

QGkUsersControl::~QGkUsersControl() = default;

QString QGkUsersControl::CurrentUser() const
{
    return m_strCurrentUser;
}

int QGkUsersControl::CurrentLevel() const
{
    return m_nLevel;
}

QString QGkUsersControl::LevelName(int level)
{
    return level < GK_USERS_LEVEL_ADMIN ? QStringLiteral("操作员") : QStringLiteral("管理员");
}

bool QGkUsersControl::ShowLoginDialog(QGkApplication* app)
{
    int result = 0;
    return ExecLoginDialog(app, false, result) && result == GK_USERS_LOGIN_DIALOG_RESULT;
}

QGkUsersControl::StartupLoginResult QGkUsersControl::RunStartupLogin(QGkApplication* app)
{
    if (!m_pUsersManager)
        return StartupNoStore;
    int result = 0;
    if (!ExecLoginDialog(app, true, result))
        return StartupNoLoginDialog;
    if (result != GK_USERS_LOGIN_DIALOG_RESULT)
        return StartupClosed;
    return m_strCurrentUser == QLatin1String(GK_USERS_NOBODY) ? StartupLoggedOut : StartupLoggedIn;
}

// False when there is no store or no login dialog to run; otherwise result
// is what the dialog ended with.
bool QGkUsersControl::ExecLoginDialog(QGkApplication* app, bool endOnLogin, int& result)
{
    if (!m_pUsersManager || !app)
        return false;

    // A login dialog that the window container deleted is loaded afresh and
    // counts as met for the first time.
    bool firstTime = false;
    if (!m_pLoginDialog) {
        m_pLoginDialog = qobject_cast<QDialog*>(app->GetWidget(QLatin1String(GK_USERS_KEY_LOGIN_DIALOG)));
        firstTime = true;
    }
    const QPointer<QDialog> dialog = m_pLoginDialog;
    if (!dialog)
        return false;

    ShowFirstWidget(app, QLatin1String(GK_USERS_LOGIN_WARNING), dialog, false);
    if (firstTime) {
        m_loginComboBoxes.clear();
        const QList<QWidget*> combos = app->FindWidgets(QLatin1String(GK_USERS_COMBOBOX_USER), dialog);
        for (QWidget* combo : combos)
            m_loginComboBoxes.append(combo);
        emit sgUpdateUserList();
    }
    if (!dialog)
        return false;
    SetWidgetsValue(fieldText(QString()), app, QLatin1String(GK_USERS_EDIT_PASSWORD), dialog);

    dialog->setModal(true);
    const QScopedValueRollback<bool> mode(m_bEndLoginDialogOnLogin, endOnLogin);
    result = dialog->exec();
    return true;
}

int QGkUsersControl::ShowLogoutDialog(QGkApplication* app)
{
    m_pLogoutDialog = app ? qobject_cast<QDialog*>(app->GetWidget(QLatin1String(GK_USERS_KEY_LOGOUT_DIALOG)))
                          : nullptr;
    const QPointer<QDialog> dialog = m_pLogoutDialog;
    if (!dialog)
        return GK_USERS_LOGOUT_CONFIRMED;
    ClearPasswordFields(app->FindWidgets(QLatin1String(GK_USERS_EDIT_PASSWORD), dialog));

    // The cached window was polished for whoever was logged in back then.
    const QList<QObject*> logoutObjects = app->FindObjects(QLatin1String(GK_USERS_LOGOUT), dialog);
    for (QObject* object : logoutObjects)
        app->SetWidgetValue(QLatin1String(GK_USERS_LABEL_USER), m_strCurrentUser, object);
    // The notice of an earlier wrong password is not for this opening.
    ShowFirstWidget(app, QLatin1String(GK_USERS_LOGIN_WARNING), dialog, false);

    const int result = dialog->exec();
    // A typed password must not wait in the cached window for the next one
    // who opens it.
    if (dialog)
        SetWidgetsValue(QVariant(), app, QLatin1String(GK_USERS_EDIT_PASSWORD), dialog);
    return result;
}

void QGkUsersControl::ConfirmLogout(QGkApplication* app)
{
    QWidget* parent = app ? app->GetMainWidget() : nullptr;
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(parent, tr("Warning"), tr("确认登出 %1 ?").arg(m_strCurrentUser),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Ok)
        Logout(app);
}

bool QGkUsersControl::InitWidget(QObject* widget, QGkApplication* app)
{
    if (!m_pUsersManager || !widget)
        return false;
    const QString name = widget->objectName();
    if (name == QLatin1String(GK_USERS_USER_MANAGER)) {
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            SetUserManagerDialog(dialog, app);
    } else if (name == QLatin1String(GK_USERS_LISTWIDGET_USERS)) {
        return InitUsersList(widget);
    } else if (name == QLatin1String(GK_USERS_LOGOUT)) {
        if (app)
            app->SetWidgetValue(QLatin1String(GK_USERS_LABEL_USER), m_strCurrentUser, widget);
    } else if (name == QLatin1String(GK_USERS_CMB_ADD_USER_LEVEL)) {
        // Its items carry their levels from their own polish on, which the
        // host runs first; a choice kept from an earlier run is not taken.
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            ChooseOperatorLevel(combo);
            combo->installEventFilter(this);
        }
    }
    return true;
}

bool QGkUsersControl::InitUsersList(QObject* widget)
{
    auto* list = qobject_cast<QListWidget*>(widget);
    if (!list)
        return false;
    m_pUsersList = list;
    // A list met again (a second polish) is already connected and filled:
    // the refused duplicate connection tells it apart from a new list.
    const QMetaObject::Connection connection =
        connect(list, &QListWidget::itemDoubleClicked, this,
                &QGkUsersControl::OnListWidgetItemDoubleClicked, Qt::UniqueConnection);
    if (!connection)
        return true;
    const QStringList ids = m_pUsersManager->GetUsers(GK_LEVEL_NOBODY);
    for (const QString& id : ids)
        list->addItem(id + QLatin1String(GK_USERS_ROW_SEPARATOR) + LevelName(m_pUsersManager->GetLevel(id)));
    return true;
}

bool QGkUsersControl::OnButtonClicked(const QString& objectName, QGkApplication* app)
{
    if (!m_pUsersManager)
        return false;
    if (objectName == QLatin1String(GK_USERS_BUTTON_LOGIN)) {
        Login(app);
    } else if (objectName == QLatin1String(GK_USERS_BUTTON_LOGIN_CANCEL)) {
        Logout(app);
    } else if (objectName == QLatin1String(GK_USERS_BUTTON_CHANGE_PS)) {
        QString message;
        if (ChangePassword(app, message) != NothingToChange)
            SetWidgetsValue(message, app, QLatin1String(GK_USERS_LABEL_SHOW_ERROR), m_pUserManagerDialog);
    } else if (objectName == QLatin1String(GK_USERS_BUTTON_ADD_USER)) {
        return AddUser(app);
    } else if (objectName == QLatin1String(GK_USERS_BUTTON_LOGOUT)) {
        ConfirmLogoutWithPassword(app);
    }
    return true;
}

bool QGkUsersControl::OnComboBoxChanged(QObject* sender, int index, QGkApplication* app)
{
    Q_UNUSED(index);
    if (!m_pUsersManager)
        return false;
    if (sender && sender->objectName() == QLatin1String(GK_USERS_COMBOBOX_USER)) {
        const QString id =
            GetWidgetText(app, QLatin1String(GK_USERS_COMBOBOX_USER), m_pLoginDialog).toString();
        SetWidgetsValue(LevelName(m_pUsersManager->GetLevel(id)), app,
                        QLatin1String(GK_USERS_LABEL_USER_LEVEL_STR), nullptr);
    }
    return true;
}

bool QGkUsersControl::Login(QGkApplication* app)
{
    const QPointer<QDialog> dialog = m_pLoginDialog;
    if (!dialog)
        return true;

    const QString id = GetWidgetText(app, QLatin1String(GK_USERS_COMBOBOX_USER), dialog).toString();
    const QString password = GetWidgetText(app, QLatin1String(GK_USERS_EDIT_PASSWORD), dialog).toString();
    SetWidgetsValue(QVariant(), app, QLatin1String(GK_USERS_EDIT_PASSWORD), nullptr);

    const int oldLevel = m_nLevel;
    int level = m_nLevel;
    // The name of nobody logged in opens no account, even one an older store
    // still holds.
    const bool accepted = !id.isEmpty() && id != QLatin1String(GK_USERS_NOBODY) && !password.isEmpty()
        && m_pUsersManager->CheckPassword(id, password, level);
    if (accepted) {
        const bool otherUser = id != m_strCurrentUser;
        m_nLevel = level;
        m_strCurrentUser = id;
        if (otherUser)
            ForgetTypedTexts(app);
        if (m_nLevel != oldLevel)
            NotifyLevelChanged(app);
        else
            ShowCurrentUser(app);
    }
    // Whoever receives the level signal may have closed the dialog.
    if (!dialog)
        return true;
    SetWidgetsValue(tr(accepted ? kLoginSuccessful : kLoginFailed), app,
                    QLatin1String(GK_USERS_LOGIN_WARNING), dialog);
    ShowFirstWidget(app, QLatin1String(GK_USERS_LOGIN_WARNING), dialog, true);
    if (accepted && m_bEndLoginDialogOnLogin)
        dialog->done(GK_USERS_LOGIN_DIALOG_RESULT);
    return true;
}

void QGkUsersControl::Logout(QGkApplication* app)
{
    m_strCurrentUser = QString::fromLatin1(GK_USERS_NOBODY);
    const int oldLevel = m_nLevel;
    m_nLevel = GK_LEVEL_NOBODY;
    ForgetTypedTexts(app);
    if (m_pLoginDialog)
        m_pLoginDialog->done(GK_USERS_LOGIN_DIALOG_RESULT);
    if (oldLevel != GK_LEVEL_NOBODY)
        NotifyLevelChanged(app);
    else
        ShowCurrentUser(app);
}

void QGkUsersControl::ConfirmLogoutWithPassword(QGkApplication* app)
{
    const QPointer<QDialog> dialog = m_pLogoutDialog;
    if (!dialog)
        return;
    const QString password = GetWidgetText(app, QLatin1String(GK_USERS_EDIT_PASSWORD), dialog).toString();
    // Confirming the logout is no login: the level stays what it is.
    int level = m_nLevel;
    if (m_pUsersManager->CheckPassword(m_strCurrentUser, password, level))
        dialog->done(GK_USERS_LOGOUT_CONFIRMED);
    else
        ShowFirstWidget(app, QLatin1String(GK_USERS_LOGIN_WARNING), dialog, true);
}

QGkUsersControl::ChangePasswordResult QGkUsersControl::ChangePassword(QGkApplication* app,
                                                                     QString& message)
{
    if (!m_pUserManagerDialog || !m_pUsersManager || !app)
        return NothingToChange;

    const QVariant oldPassword = GetWidgetText(app, QLatin1String(GK_USERS_EDIT_OLD_PASSWORD), nullptr);
    if (oldPassword.isNull())
        return NothingToChange;
    // Nobody logged in has no password to change: an account that carries
    // the name of nobody would be rewritten, at level 1.
    int level = m_nLevel;
    if (m_strCurrentUser == QLatin1String(GK_USERS_NOBODY)
        || !m_pUsersManager->CheckPassword(m_strCurrentUser, oldPassword.toString(), level)) {
        message = tr(kWrongPassword);
        return WrongPassword;
    }

    const QVariant newPassword = GetWidgetText(app, QLatin1String(GK_USERS_EDIT_NEW_PASSWORD), nullptr);
    if (newPassword.isNull()) {
        message = tr(kEnterNewPassword);
        return NoNewPassword;
    }
    const QString password = newPassword.toString();
    if (password.size() < kMinimumPasswordLength) {
        message = tr(kPasswordTooShort);
        return PasswordTooShort;
    }
    const QVariant again = GetWidgetText(app, QLatin1String(GK_USERS_EDIT_NEW_PASSWORD_AGAIN), nullptr);
    if (again.isNull() || again.toString() != password) {
        message = tr(kPasswordsDiffer);
        return PasswordsDiffer;
    }

    if (!m_pUsersManager->SaveUser(m_strCurrentUser, password, m_nLevel)) {
        message = tr(kPasswordNotSaved);
        return PasswordNotSaved;
    }
    SetWidgetsValue(QVariant(), app, QLatin1String(GK_USERS_EDIT_NEW_PASSWORD), nullptr);
    SetWidgetsValue(QVariant(), app, QLatin1String(GK_USERS_EDIT_NEW_PASSWORD_AGAIN), nullptr);
    SetWidgetsValue(QVariant(), app, QLatin1String(GK_USERS_EDIT_OLD_PASSWORD), nullptr);
    message = tr(kPasswordChanged);
    return PasswordChanged;
}

bool QGkUsersControl::AddUser(QGkApplication* app)
{
    // Only an administrator adds users, wherever the form puts the button.
    if (m_nLevel < GK_USERS_LEVEL_ADMIN)
        return false;

    const QVariant idText = GetWidgetText(app, QLatin1String(GK_USERS_EDIT_NEW_USER), m_pUserManagerDialog);
    // A space typed around a name would make a second account that looks
    // like the first one in every list.
    const QString id = idText.toString().trimmed();
    // The name that stands for nobody logged in names no account, and an
    // account named root could never be deleted again.
    if (idText.isNull() || id.size() < kMinimumIdLength || id == QLatin1String(GK_USERS_NOBODY)
        || id == QLatin1String(kRootUser))
        return false;
    if (m_pUsersManager->GetUsers(GK_USERS_ALL_LEVELS).contains(id, Qt::CaseSensitive))
        return false;

    int level = GK_LEVEL_NOBODY;
    const QVariant chosen = GetComboData(app, QLatin1String(GK_USERS_CMB_ADD_USER_LEVEL), m_pUserManagerDialog);
    if (!chosen.isNull())
        level = chosen.toInt();

    QString reason;
    const bool saved = m_pUsersManager->SaveUser(id, m_pUsersManager->NewUserPassword(), level, &reason);
    // The list shows the users from level 1 on, as it does when it is filled.
    if (saved && m_pUsersList && level >= GK_LEVEL_NOBODY)
        m_pUsersList->addItem(id + QLatin1String(GK_USERS_ROW_SEPARATOR) + LevelName(level));
    emit sgUpdateUserList();
    if (!saved)
        ReportStoreFailure(kUserNotAdded, id, reason);
    return saved;
}

void QGkUsersControl::OnListWidgetItemDoubleClicked(QListWidgetItem* item)
{
    // Only an administrator deletes users, whatever the form lets through.
    if (!item || !m_pUsersManager || m_nLevel < GK_USERS_LEVEL_ADMIN)
        return;

    const QString text = item->text();
    const int separator = text.lastIndexOf(QLatin1String(GK_USERS_ROW_SEPARATOR));
    const QString id = separator < 0 ? text : text.left(separator);
    QWidget* parent = m_pUserManagerDialog;
    const QString title = tr(kWarningTitle);

    if (id == QLatin1String(kRootUser)) {
        QMessageBox::warning(parent, title, tr("Can't delete the root user!"), QMessageBox::Ok);
        return;
    }
    if (id == m_strCurrentUser) {
        QMessageBox::warning(parent, title, tr(kCannotDeleteCurrentUser),
                             QMessageBox::Ok);
        return;
    }

    // The question runs an event loop, in which the row, its list or the
    // whole window may go away.
    const QPointer<QListWidget> list = item->listWidget();
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(parent, title, tr(kConfirmDeleteUser).arg(id),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok || !m_pUsersManager)
        return;
    QString reason;
    if (!m_pUsersManager->DeleteUser(id, &reason)) {
        ReportStoreFailure(kUserNotDeleted, id, reason);
        return;
    }
    if (list) {
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row) == item) {
                delete list->takeItem(row);
                break;
            }
        }
    }
    emit sgUpdateUserList();
}

void QGkUsersControl::OnUpdateUserList()
{
    if (!m_pUsersManager)
        return;
    const QStringList ids = m_pUsersManager->GetUsers(GK_USERS_ALL_LEVELS);
    // Refilling a combo box reports its index changes, which may reach back here.
    const QList<QPointer<QWidget>> combos = m_loginComboBoxes;
    for (const QPointer<QWidget>& widget : combos) {
        auto* combo = qobject_cast<QComboBox*>(widget.data());
        if (!combo)
            continue;
        const QString kept = combo->currentText();
        combo->clear();
        combo->addItems(ids);
        combo->setCurrentText(kept);
    }
}

bool QGkUsersControl::SetUserManagerDialog(QDialog* dialog, QGkApplication* app)
{
    if (!dialog)
        return false;
    m_pUserManagerDialog = dialog;
    dialog->installEventFilter(this);
    RefreshUserManager(app);
    return true;
}

void QGkUsersControl::RefreshUserManager(QGkApplication* app)
{
    if (!app)
        return;
    QDialog* dialog = m_pUserManagerDialog;
    ShowCurrentUser(app);

    QTabWidget* tabs = nullptr;
    const QList<QWidget*> found = app->FindWidgets(QLatin1String(GK_USERS_TAB_MANAGER), dialog);
    for (QWidget* widget : found) {
        if ((tabs = qobject_cast<QTabWidget*>(widget)))
            break;
    }
    if (!tabs)
        return;
    const QList<QWidget*> pages = app->FindWidgets(QLatin1String(GK_USERS_TAB_USERS), tabs);
    for (QWidget* page : pages) {
        const int index = tabs->indexOf(page);
        if (index >= 0)
            tabs->setTabEnabled(index, m_nLevel >= GK_USERS_LEVEL_ADMIN);
    }
}

// A change of user that keeps the level leaves the pages as they are, but
// the dialog must not go on naming the previous user.
void QGkUsersControl::ShowCurrentUser(QGkApplication* app)
{
    const QString shown =
        m_strCurrentUser == QLatin1String(GK_USERS_NOBODY) ? tr(kNobodyShown) : m_strCurrentUser;
    SetWidgetsValue(shown, app, QLatin1String(GK_USERS_LABEL_SHOW_USER), m_pUserManagerDialog);
}

// The store refused a change that the administrator asked for: it is said
// on the user manager and in the log, with the database's reason.
void QGkUsersControl::ReportStoreFailure(const char* what, const QString& id, const QString& reason)
{
    qCWarning(lcAccounts, "QGkUsersControl: %s",
              qUtf8Printable(QString::fromLatin1(what).arg(id, reason)));
    QMessageBox::warning(m_pUserManagerDialog, tr(kWarningTitle), tr(what).arg(id, reason), QMessageBox::Ok);
}

// What the previous user typed or was told stays with them: a change of
// user empties every password field of the loaded windows and the user
// manager's last message.
void QGkUsersControl::ForgetTypedTexts(QGkApplication* app)
{
    if (!app)
        return;
    for (const char* name : kPasswordFields)
        ClearPasswordFields(app->FindWidgets(QLatin1String(name), nullptr));
    const QList<QWidget*> labels = app->FindWidgets(QLatin1String(GK_USERS_LABEL_SHOW_ERROR), m_pUserManagerDialog);
    for (QWidget* widget : labels) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->clear();
    }
}

void QGkUsersControl::ClearPasswordFields(const QList<QWidget*>& widgets)
{
    for (QWidget* widget : widgets) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->clear();
    }
}

// The first item whose level is an operator's; no choice at all when the
// box offers levels but none of an operator, which adds an operator of the
// lowest level. A box whose items carry no level chooses nothing either way.
void QGkUsersControl::ChooseOperatorLevel(QComboBox* combo)
{
    bool offersLevels = false;
    for (int i = 0; i < combo->count(); ++i) {
        bool isNumber = false;
        const int level = combo->itemData(i, Qt::UserRole).toInt(&isNumber);
        offersLevels = offersLevels || isNumber;
        if (isNumber && level >= GK_LEVEL_NOBODY && level < GK_USERS_LEVEL_ADMIN) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    if (offersLevels)
        combo->setCurrentIndex(-1);
}

bool QGkUsersControl::eventFilter(QObject* watched, QEvent* event)
{
    // A window that comes back from being minimised has not been opened.
    if (event->type() != QEvent::Show || event->spontaneous())
        return QObject::eventFilter(watched, event);
    if (watched == m_pUserManagerDialog) {
        for (const char* name : kPasswordFields)
            ClearPasswordFields(watched->findChildren<QWidget*>(QLatin1String(name)));
        const QList<QLabel*> labels = watched->findChildren<QLabel*>(QLatin1String(GK_USERS_LABEL_SHOW_ERROR));
        for (QLabel* label : labels)
            label->clear();
    } else if (auto* combo = qobject_cast<QComboBox*>(watched)) {
        ChooseOperatorLevel(combo);
    }
    return QObject::eventFilter(watched, event);
}

void QGkUsersControl::NotifyLevelChanged(QGkApplication* app)
{
    RefreshUserManager(app);
    emit sgUpdateWidgetsStateByLevel(m_nLevel);
}

QVariant QGkUsersControl::GetWidgetText(QGkApplication* app, const QString& name, QObject* parent)
{
    if (!app)
        return QVariant();
    const QList<QWidget*> widgets = app->FindWidgets(name, parent);
    for (QWidget* widget : widgets) {
        if (auto* lineEdit = qobject_cast<QLineEdit*>(widget))
            return fieldText(lineEdit->text());
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            return fieldText(combo->currentText());
    }
    return QVariant();
}

QVariant QGkUsersControl::GetComboData(QGkApplication* app, const QString& name, QObject* parent)
{
    if (!app)
        return QVariant();
    const QList<QWidget*> widgets = app->FindWidgets(name, parent);
    for (QWidget* widget : widgets) {
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            return combo->currentData(Qt::UserRole);
    }
    return QVariant();
}

void QGkUsersControl::SetWidgetsValue(const QVariant& value, QGkApplication* app, const QString& name,
                                      QObject* parent)
{
    if (!app)
        return;
    const QList<QWidget*> widgets = app->FindWidgets(name, parent);
    for (QWidget* widget : widgets) {
        if (auto* lineEdit = qobject_cast<QLineEdit*>(widget))
            lineEdit->setText(value.toString());
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(value.toString());
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->addItem(value.toString(), value);
    }
}

void QGkUsersControl::ShowFirstWidget(QGkApplication* app, const QString& name, QObject* parent,
                                      bool visible)
{
    if (!app)
        return;
    const QList<QWidget*> widgets = app->FindWidgets(name, parent);
    if (!widgets.isEmpty())
        widgets.first()->setVisible(visible);
}

/*
 * Drives a QGkUsersControl through the real login, logout and user-manager dialogs that a
 * QGkApplication builds from copied .ui forms, and checks the results against a QGkUsersManager
 * store seeded fresh for each test. HostFilter sits between the application and the control, so
 * clicks, polishing and combo changes made with QTest reach the control as they would in the
 * running program. init writes the accounts into a new temporary folder before the control is
 * created on it. cleanup closes the cached windows and flushes their deletion before the control
 * and folder go, so every test meets unpolished windows and a known store. Modal dialogs and
 * message boxes are answered from callbacks given to ModalAnswer, whose answered() and timedOut()
 * the tests then check.
 */
#include "appuifolder.h"
#include "gkproperties.h"
#include "qgkapplication.h"
#include "qgkfilter.h"
#include "qgkuictrl.h"
#include "qgkuserscontrol.h"
#include "qgkusersmanager.h"

#include "modalanswer.h"

#include <QComboBox>
#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <iterator>
#include <memory>

namespace {

// Exact label text the login dialog shows after a successful login; tests compare it whole, so the
// spacing inside the tags must stay as it is.
const char kLoginSuccessful[] =
    "<html><head / ><body><p><span style = color:#00ff00;>log in successful< / span>< / p>"
    "< / body>< / html>";
// Label text after a failed login, compared the same way; every failed attempt in these tests
// leaves the level at 1, the level of nobody.
const char kLoginFailed[] =
    "<html><head / ><body><p><span style = color:#ff0000;>log in failed< / span>< / p>"
    "< / body>< / html>";

// Level names that LevelName returns: levelName rows show that every level below 5, including -1
// and 0, gives Operator, and 5 or above gives Administrator. The users list embeds the same text
// after " | ".
const QString Operator = QStringLiteral("操作员");
const QString Administrator = QStringLiteral("管理员");

// The password that new users start with, as this test configures it.
const char kNewUserPassword[] = "start-123";

// Every account a test starts with, in the order the store yields them.
struct Account
{
    const char* id;
    const char* password;
    int level;
};
// Levels 5 and 10 sit at and above the administrator threshold, 4 is the highest operator level,
// and 0 is a level the users list leaves out while the login combo still offers it. Counts and
// positions used later come from this table: seven list rows, eight combo entries, alice at list
// row 4 and boss at combo index 1.
const Account kAccounts[] = {
    {"root", "rootpw", 5}, {"boss", "secret", 5}, {"chief", "chief1", 10}, {"ops4", "ops4pw", 4},
    {"alice", "alice1", 2}, {"bob", "bob123", 2}, {"lowly", "lowly1", 1}, {"zero", "zero00", 0},
};

// The plug-in host's share of the users control: polished widgets, clicked
// buttons and changed combo boxes reach the control first, the shell's
// default behaviours after.
class HostFilter : public QGkFilter
{
public:
    // Set by useControl and nulled before the control is replaced or destroyed; as a QPointer it
    // also reads null once the control object is deleted, so each override below skips the control
    // when none is attached.
    QPointer<QGkUsersControl> control;

    // Hands the button's object name to the control first, then returns whatever QGkFilter's own
    // handling returns.
    bool ButtonClicked(QObject* button, bool checked) override
    {
        if (control)
            control->OnButtonClicked(button->objectName(), m_pApplication);
        return QGkFilter::ButtonClicked(button, checked);
    }

    // Runs the base polish handling before InitWidget, so the control sees each widget after the
    // shell's own preparation; this override always returns false.
    bool PolishEvent(QWidget* widget, QEvent* event) override
    {
        QGkFilter::PolishEvent(widget, event);
        if (control)
            control->InitWidget(widget, m_pApplication);
        return false;
    }

    // Passes each index change to OnComboBoxChanged, which levelNameLabel relies on to rewrite the
    // level label; always returns false.
    bool ComboBoxIndexChanged(QObject* comboBox, int index) override
    {
        if (control)
            control->OnComboBoxChanged(comboBox, index, m_pApplication);
        return false;
    }
};

// What answerBox read from the message box it met; defaultButton stays NoButton when the box had
// no default, and parent lets deleteUser check that the box belongs to the manager dialog.
struct BoxSeen
{
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;
};

// Notes what the message box asks and answers it: "ok" and "cancel" click
// the button, "return" presses Return, which takes the default button.
void answerBox(QWidget* modal, const QString& answer, BoxSeen& seen)
{
    // A modal that is not a message box is left unanswered and leaves seen unchanged.
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.buttons = box->standardButtons();
    // defaultButton() yields the push button, not the enum value, so standardButton maps it back;
    // a box with no default records NoButton.
    seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                              : QMessageBox::NoButton;
    seen.parent = box->parentWidget();
    // Return presses the default button, which is how the tests show Cancel is the default: after
    // Return the user stays logged in or the account stays in place.
    if (answer == QLatin1String("return")) {
        QTest::keyClick(box, Qt::Key_Return);
        return;
    }
    // Any answer other than "ok" (and "return", handled above) means Cancel.
    const QMessageBox::StandardButton which =
        answer == QLatin1String("ok") ? QMessageBox::Ok : QMessageBox::Cancel;
    // If the box has no such button, nothing is clicked.
    if (QAbstractButton* button = box->button(which))
        QTest::mouseClick(button, Qt::LeftButton);
}

QStringList comboItems(QComboBox* combo)
{
    QStringList items;
    // A null combo yields an empty list, so a lookup that found nothing compares as empty.
    for (int i = 0; combo && i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

QStringList listRows(QListWidget* list)
{
    QStringList rows;
    // Same null handling as comboItems; rows come back as whole "id | level name" strings.
    for (int i = 0; list && i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

} // namespace

// Holds the application and filter that main builds once, plus per-test state: the forms folder
// lives for the whole run, while the data folder and control are rebuilt by init and torn down by
// cleanup.
class tst_QGkUsersControl : public QObject
{
    Q_OBJECT

public:
    // Takes no ownership: both objects live on main's stack and outlive the test run.
    tst_QGkUsersControl(QGkApplication* app, HostFilter* filter)
        : m_app(app)
        , m_filter(filter)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void noStore();
    void freshStore();
    void missingForms();
    void login_data();
    void login();
    void loginAsNobodyRefused();
    void logoutEndsLoginDialog();
    void startupLogin_data();
    void startupLogin();
    void levelSignalOncePerChange();
    void levelName_data();
    void levelName();
    void levelNameLabel_data();
    void levelNameLabel();
    void tabUsersFollowsLevel_data();
    void tabUsersFollowsLevel();
    void shownUserFollowsLogin_data();
    void shownUserFollowsLogin();
    void usersList();
    void addUser_data();
    void addUser();
    void rootRefusedAsNewName();
    void addLevelKeptFromEarlierRunNotTaken();
    void deleteUser_data();
    void deleteUser();
    void deleteRefusedBelowAdministrator();
    void changePassword_data();
    void changePassword();
    void changePasswordButton();
    void changePasswordOfNobody();
    void passwordsStayOutOfEditFile();
    void confirmLogout_data();
    void confirmLogout();
    void logoutDialog_data();
    void logoutDialog();
    void logoutDialogNamesCurrentUser();
    void logoutNoticeHiddenAtEachOpening();
    void deletedWindows();

private:
    // Ends with a slash because file names are appended straight to it, as with "users.db" in
    // changePassword.
    QString dataFolder() const { return m_data->path() + QLatin1Char('/'); }
    // Opens a second store on the same data folder to read back what the control wrote; returns
    // null when Open fails.
    std::unique_ptr<QGkUsersManager> openStore() const;
    void useControl(const QString& folder);
    bool logIn(const QString& id, const QString& password);
    QDialog* loginDialog() const;
    QDialog* showUserManager(bool usersPage = false);

    QGkApplication* m_app;
    HostFilter* m_filter;
    // Folder holding the .ui forms for the whole run; missingForms renames files inside it and
    // must put them back.
    std::unique_ptr<AppUiFolder> m_ui;
    // Per-test temporary folder that holds the store.
    std::unique_ptr<QTemporaryDir> m_data;
    // Owned here; HostFilter only watches it through its QPointer.
    std::unique_ptr<QGkUsersControl> m_control;
};

void tst_QGkUsersControl::initTestCase()
{
    // Copies the three forms the control loads; every later test depends on them being present in
    // m_ui's folder.
    m_ui = std::make_unique<AppUiFolder>();
    QVERIFY(m_ui->copyFixtures({"users_manager.ui", "logout.ui", "users_admin.ui"}));
}

void tst_QGkUsersControl::cleanupTestCase()
{
    m_ui.reset();
}

void tst_QGkUsersControl::init()
{
    // A new folder for every test, so accounts added, deleted or changed by one test never reach
    // the next.
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_data->isValid());
    {
        // Scoped so this store is closed before the control opens the same folder.
        QGkUsersManager store(dataFolder());
        QVERIFY(store.Open());
        // Saved in table order, which is the order the users list and login combo later show.
        for (const Account& account : kAccounts)
            QVERIFY(store.SaveUser(account.id, account.password, account.level));
    }
    // The control is created only after the accounts exist, so it starts on a populated store.
    useControl(dataFolder());
}

void tst_QGkUsersControl::cleanup()
{
    // Every test meets freshly loaded windows.
    for (const char* key : {GK_USERS_KEY_LOGIN_DIALOG, GK_USERS_KEY_LOGOUT_DIALOG, "users_admin"})
        m_app->CloseWidget(QString::fromLatin1(key));
    // CloseWidget deletes through deleteLater, so the posted deletions are flushed here to have
    // the windows gone before the control they talk to is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Detached before the control is reset so no event is routed to it while it is being
    // destroyed.
    m_filter->control = nullptr;
    m_control.reset();
    // The folder goes last, once nothing holds the store open.
    m_data.reset();
}

void tst_QGkUsersControl::useControl(const QString& folder)
{
    // New accounts start with kNewUserPassword, which addUser then verifies through CheckPassword;
    // the database password is set explicitly in the settings as well.
    const QJsonObject settings{{GK_USERS_KEY_NEW_USER_PASSWORD, kNewUserPassword},
                               {GK_USERS_KEY_DB_PASSWORD, "not-the-built-in-one"}};
    // Detached first so the old control, destroyed by the assignment below, receives nothing
    // through the filter while it goes.
    m_filter->control = nullptr;
    m_control = std::make_unique<QGkUsersControl>(folder, settings);
    // Attached only once the new control is fully built.
    m_filter->control = m_control.get();
}

std::unique_ptr<QGkUsersManager> tst_QGkUsersControl::openStore() const
{
    auto store = std::make_unique<QGkUsersManager>(dataFolder());
    // Returns null when Open fails; callers then stop at QVERIFY(store) or rely on the data folder
    // being valid.
    return store->Open() ? std::move(store) : nullptr;
}

// Logs in through the login dialog and closes it, the user staying logged in.
bool tst_QGkUsersControl::logIn(const QString& id, const QString& password)
{
    // The callback runs typeLogin on the dialog and then rejects it; the login test shows a
    // toolbar login leaves the dialog open, so it has to be closed this way.
    ModalAnswer answer([&](QWidget* modal) {
        typeLogin(modal, id, password);
        reject(modal);
    });
    m_control->ShowLoginDialog(m_app);
    // Success needs exactly one modal answered, no timeout, and the control naming the id as
    // current user; a wrong password leaves "nouser" and gives false.
    return answer.answered() == 1 && !answer.timedOut() && m_control->CurrentUser() == id;
}

QDialog* tst_QGkUsersControl::loginDialog() const
{
    // Null if the application has no widget under that key or the widget is not a QDialog.
    return qobject_cast<QDialog*>(m_app->GetWidget(QLatin1String(GK_USERS_KEY_LOGIN_DIALOG)));
}

// Opens the user-manager dialog and lets its widgets be polished.
QDialog* tst_QGkUsersControl::showUserManager(bool usersPage)
{
    auto* dialog = qobject_cast<QDialog*>(m_app->GetWidget(QStringLiteral("users_admin")));
    if (!dialog)
        return nullptr;
    dialog->show();
    // Flushing posted events delivers the polish requests raised by show, which HostFilter routes
    // to InitWidget; only then are the control's lists and labels filled.
    QCoreApplication::sendPostedEvents();
    // Only tests that click or read the users page ask for it.
    if (usersPage) {
        if (auto* tabs = child<QTabWidget>(dialog, GK_USERS_TAB_MANAGER))
            tabs->setCurrentWidget(child<QWidget>(dialog, GK_USERS_TAB_USERS));
    }
    return dialog;
}

void tst_QGkUsersControl::noStore()
{
    // A subfolder that does not exist; the StartupNoStore result below shows the store never opens
    // there.
    useControl(dataFolder() + QStringLiteral("missing/"));
    QDialog* dialog = showUserManager();
    QVERIFY(dialog);

    // Any modal that came up would be rejected; the count checked below shows none did.
    ModalAnswer answer(reject);
    QVERIFY(!m_control->ShowLoginDialog(m_app));
    // Without a store, startup login reports StartupNoStore instead of showing a dialog.
    QCOMPARE(m_control->RunStartupLogin(m_app), QGkUsersControl::StartupNoStore);
    QCOMPARE(answer.answered(), 0);
    // Every entry point returns false, and the user remains "nouser" at level 1, the same values a
    // logged-out control reports.
    QVERIFY(!m_control->InitWidget(dialog, m_app));
    QVERIFY(!m_control->OnButtonClicked(GK_USERS_BUTTON_LOGIN, m_app));
    QVERIFY(!m_control->OnComboBoxChanged(dialog, 0, m_app));
    QString message;
    QCOMPARE(m_control->ChangePassword(m_app, message), QGkUsersControl::NothingToChange);
    QCOMPARE(m_control->CurrentUser(), QStringLiteral("nouser"));
    QCOMPARE(m_control->CurrentLevel(), 1);
    // Polished without a store, the users list stays empty.
    QVERIFY(child<QListWidget>(dialog, GK_USERS_LISTWIDGET_USERS)->count() == 0);
}

void tst_QGkUsersControl::freshStore()
{
    // A folder with no database in it; the check further down shows the control creates users.db
    // there.
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    useControl(empty.path() + QLatin1Char('/'));
    QDialog* manager = showUserManager();
    QVERIFY(manager);

    // Starts at -1 so a callback that never ran is told apart from an empty combo.
    int users = -1;
    QString warning;
    ModalAnswer answer([&](QWidget* modal) {
        users = child<QComboBox>(modal, GK_USERS_COMBOBOX_USER)->count();
        // Any password must fail since there are no accounts; the login button is clicked directly
        // rather than through typeLogin.
        QTest::keyClicks(child<QLineEdit>(modal, GK_USERS_EDIT_PASSWORD), "804719");
        QTest::mouseClick(child<QPushButton>(modal, GK_USERS_BUTTON_LOGIN), Qt::LeftButton);
        warning = child<QLabel>(modal, GK_USERS_LOGIN_WARNING)->text();
        reject(modal);
    });
    QVERIFY(!m_control->ShowLoginDialog(m_app));
    QCOMPARE(answer.answered(), 1);
    QCOMPARE(users, 0);
    QCOMPARE(warning, QString::fromLatin1(kLoginFailed));
    QVERIFY(QFile::exists(empty.path() + "/users.db"));

    auto* tabs = child<QTabWidget>(manager, GK_USERS_TAB_MANAGER);
    // With nobody logged in, the users tab stays disabled.
    QVERIFY(!tabs->isTabEnabled(tabs->indexOf(child<QWidget>(manager, GK_USERS_TAB_USERS))));
    QCOMPARE(child<QListWidget>(manager, GK_USERS_LISTWIDGET_USERS)->count(), 0);
}

void tst_QGkUsersControl::missingForms()
{
    const QString login = m_ui->path() + "users_manager.ui";
    const QString logout = m_ui->path() + "logout.ui";
    // Moving the forms away leaves the application unable to load either dialog.
    QVERIFY(QFile::rename(login, login + ".away"));
    QVERIFY(QFile::rename(logout, logout + ".away"));

    // Each variable starts at the opposite of what is expected, so one the calls never set fails
    // its check.
    bool shown = true;
    int logoutResult = 0;
    int modals = -1;
    auto startup = QGkUsersControl::StartupLoggedIn;
    {
        // Scoped so the answerer is gone before the forms come back.
        ModalAnswer answer(reject);
        shown = m_control->ShowLoginDialog(m_app);
        startup = m_control->RunStartupLogin(m_app);
        logoutResult = m_control->ShowLogoutDialog(m_app);
        modals = answer.answered();
    }
    // The files are restored before any check, since a failing QVERIFY returns at once and would
    // leave later tests without their forms.
    QVERIFY(QFile::rename(login + ".away", login));
    QVERIFY(QFile::rename(logout + ".away", logout));
    QVERIFY(!shown);
    QCOMPARE(startup, QGkUsersControl::StartupNoLoginDialog);
    // Without a logout form the logout counts as confirmed, with no dialog shown.
    QCOMPARE(logoutResult, GK_USERS_LOGOUT_CONFIRMED);
    QCOMPARE(modals, 0);

    // The login dialog is looked for again on the next call.
    QVERIFY(logIn("alice", "alice1"));
}

void tst_QGkUsersControl::login_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("level");

    // Rows cover success at, below and above the administrator level, and four failures that each
    // leave level 1.
    QTest::newRow("administrator") << "boss" << "secret" << true << 5;
    QTest::newRow("operator") << "alice" << "alice1" << true << 2;
    QTest::newRow("level above administrator") << "chief" << "chief1" << true << 10;
    QTest::newRow("wrong password") << "boss" << "secreT" << false << 1;
    QTest::newRow("another user's password") << "alice" << "secret" << false << 1;
    QTest::newRow("empty password") << "boss" << "" << false << 1;
    QTest::newRow("no user chosen") << "" << "secret" << false << 1;
}

void tst_QGkUsersControl::login()
{
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QFETCH(int, level);

    // A password typed into the logout dialog is emptied by any login too.
    auto* logout = qobject_cast<QDialog*>(m_app->GetWidget(GK_USERS_KEY_LOGOUT_DIALOG));
    QVERIFY(logout);
    QTest::keyClicks(child<QLineEdit>(logout, GK_USERS_EDIT_PASSWORD), "typed");

    bool hiddenAtStart = false;
    bool shownAfter = false;
    bool stillOpen = false;
    QString warning;
    QString loginField = "untouched";
    QString modalName;
    // The callback records the dialog's state before and after one login attempt, then rejects it.
    ModalAnswer answer([&](QWidget* modal) {
        modalName = modal->objectName();
        // The warning label is hidden when the dialog opens and shown after the attempt, whatever
        // its outcome.
        hiddenAtStart = child<QLabel>(modal, GK_USERS_LOGIN_WARNING)->isHidden();
        typeLogin(modal, id, password);
        warning = child<QLabel>(modal, GK_USERS_LOGIN_WARNING)->text();
        shownAfter = child<QLabel>(modal, GK_USERS_LOGIN_WARNING)->isVisible();
        // The password field is emptied after every attempt, successful or not.
        loginField = child<QLineEdit>(modal, GK_USERS_EDIT_PASSWORD)->text();
        // A login opened from the toolbar leaves the dialog open to show its result.
        stillOpen = modal->isVisible();
        reject(modal);
    });
    // Rejected by the callback, ShowLoginDialog returns false even after a successful login.
    QVERIFY(!m_control->ShowLoginDialog(m_app));
    QCOMPARE(answer.answered(), 1);
    QVERIFY(!answer.timedOut());

    // users_manager_dialog is the object name of the login form.
    QCOMPARE(modalName, QStringLiteral("users_manager_dialog"));
    QVERIFY(hiddenAtStart);
    QVERIFY(shownAfter);
    QVERIFY(stillOpen);
    QCOMPARE(warning, QString::fromLatin1(accepted ? kLoginSuccessful : kLoginFailed));
    QCOMPARE(loginField, QString());
    // Read on the cached logout dialog: the text typed above is gone.
    QCOMPARE(child<QLineEdit>(logout, GK_USERS_EDIT_PASSWORD)->text(), QString());
    QCOMPARE(m_control->CurrentUser(), accepted ? id : QStringLiteral("nouser"));
    QCOMPARE(m_control->CurrentLevel(), level);
}

// An account named as nobody logged in, left by an older store, gives no
// level: logged in through it, the user would read as nobody at its level.
void tst_QGkUsersControl::loginAsNobodyRefused()
{
    {
        // Scoped like init's store so it is closed before the control reads the account.
        QGkUsersManager store(dataFolder());
        QVERIFY(store.Open());
        QVERIFY(store.SaveUser(QStringLiteral("nouser"), QStringLiteral("nobody1"), 5));
    }
    QString warning;
    ModalAnswer answer([&](QWidget* modal) {
        typeLogin(modal, QStringLiteral("nouser"), QStringLiteral("nobody1"));
        warning = child<QLabel>(modal, GK_USERS_LOGIN_WARNING)->text();
        reject(modal);
    });
    m_control->ShowLoginDialog(m_app);
    QCOMPARE(answer.answered(), 1);
    QCOMPARE(warning, QString::fromLatin1(kLoginFailed));
    // The level stays 1, not the account's stored 5.
    QCOMPARE(m_control->CurrentLevel(), 1);
}

void tst_QGkUsersControl::logoutEndsLoginDialog()
{
    // The spy sees both the login and the logout made inside one dialog session.
    QSignalSpy levels(m_control.get(), &QGkUsersControl::sgUpdateWidgetsStateByLevel);
    QString userInside;
    ModalAnswer answer([&](QWidget* modal) {
        typeLogin(modal, "boss", "secret");
        userInside = m_control->CurrentUser();
        // The logout button inside the login dialog ends the session and closes the dialog, for
        // which ShowLoginDialog returns true.
        QTest::mouseClick(child<QPushButton>(modal, GK_USERS_BUTTON_LOGIN_CANCEL), Qt::LeftButton);
    });
    QVERIFY(m_control->ShowLoginDialog(m_app));
    QCOMPARE(answer.answered(), 1);
    QVERIFY(!answer.timedOut());
    QCOMPARE(userInside, QStringLiteral("boss"));
    QCOMPARE(m_control->CurrentUser(), QStringLiteral("nouser"));
    QCOMPARE(m_control->CurrentLevel(), 1);
    // Two emissions: 5 when boss logs in, 1 when the logout follows.
    QCOMPARE(levels.count(), 2);
    QCOMPARE(levels.at(0).at(0).toInt(), 5);
    QCOMPARE(levels.at(1).at(0).toInt(), 1);

    // Closed by other means, the dialog does not let a required login go on.
    ModalAnswer closeAnswer(reject);
    // A plain reject returns false, unlike the logout button.
    QVERIFY(!m_control->ShowLoginDialog(m_app));
    QCOMPARE(closeAnswer.answered(), 1);
}

void tst_QGkUsersControl::startupLogin_data()
{
    QTest::addColumn<QString>("password"); // typed and tried; empty: none
    QTest::addColumn<QString>("leave");    // how the dialog is left when still open: "close" or "logout"
    QTest::addColumn<QGkUsersControl::StartupLoginResult>("result");
    QTest::addColumn<QString>("user");

    // Only a successful login gives StartupLoggedIn; a wrong password leaves the dialog up, so
    // that row ends like a plain close.
    QTest::newRow("a login ends it") << "secret" << "close" << QGkUsersControl::StartupLoggedIn << "boss";
    QTest::newRow("a wrong password, then closed")
        << "Secret" << "close" << QGkUsersControl::StartupClosed << "nouser";
    QTest::newRow("closed") << "" << "close" << QGkUsersControl::StartupClosed << "nouser";
    QTest::newRow("left through logout") << "" << "logout" << QGkUsersControl::StartupLoggedOut << "nouser";
}

// The login a main window requires at start: only a login lets it go on,
// and it ends the dialog at once.
void tst_QGkUsersControl::startupLogin()
{
    QFETCH(QString, password);
    QFETCH(QString, leave);
    QFETCH(QGkUsersControl::StartupLoginResult, result);
    QFETCH(QString, user);

    // Stays true unless a login closes the dialog; true is also what the rows without a password
    // expect.
    bool openAfterLogin = true;
    {
        ModalAnswer answer([&](QWidget* modal) {
            if (!password.isEmpty()) {
                typeLogin(modal, "boss", password);
                // After a successful startup login the dialog has already closed, so there is
                // nothing left to leave.
                openAfterLogin = modal->isVisible();
                if (!openAfterLogin)
                    return;
            }
            // The logout button gives StartupLoggedOut; closing the window gives StartupClosed.
            if (leave == QLatin1String("logout"))
                QTest::mouseClick(child<QPushButton>(modal, GK_USERS_BUTTON_LOGIN_CANCEL), Qt::LeftButton);
            else
                modal->close();
        });
        QCOMPARE(m_control->RunStartupLogin(m_app), result);
        QCOMPARE(answer.answered(), 1);
        QVERIFY(!answer.timedOut());
    }
    // The dialog closed itself only in the row where the login succeeded.
    QCOMPARE(openAfterLogin, result != QGkUsersControl::StartupLoggedIn);
    QCOMPARE(m_control->CurrentUser(), user);
    // Whatever the result, the dialog is hidden once RunStartupLogin returns.
    QVERIFY(!loginDialog()->isVisible());

    // The login dialog opened afterwards from the toolbar stays open after a
    // login, showing its result.
    bool stillOpen = false;
    ModalAnswer answer([&](QWidget* modal) {
        typeLogin(modal, "alice", "alice1");
        stillOpen = modal->isVisible();
        reject(modal);
    });
    QVERIFY(!m_control->ShowLoginDialog(m_app));
    QVERIFY(stillOpen);
    QCOMPARE(m_control->CurrentUser(), QStringLiteral("alice"));
}

void tst_QGkUsersControl::levelSignalOncePerChange()
{
    QSignalSpy levels(m_control.get(), &QGkUsersControl::sgUpdateWidgetsStateByLevel);
    QList<int> counts;
    QStringList users;
    // One dialog session with several logins; after each, the spy's count and the current user are
    // recorded.
    ModalAnswer answer([&](QWidget* modal) {
        const auto step = [&](const QString& id, const QString& password) {
            typeLogin(modal, id, password);
            counts << levels.count();
            users << m_control->CurrentUser();
        };
        step("lowly", "lowly1"); // level 1 from nobody: no change
        step("alice", "alice1"); // 2
        step("bob", "bob123");   // another operator of level 2
        step("boss", "secret");  // 5
        step("root", "wrong");   // failed: nothing changes
        step("root", "rootpw");  // another administrator of level 5
        QTest::mouseClick(child<QPushButton>(modal, GK_USERS_BUTTON_LOGIN_CANCEL), Qt::LeftButton);
    });
    QVERIFY(m_control->ShowLoginDialog(m_app));
    QVERIFY(!answer.timedOut());
    // Traced: lowly keeps level 1 (0), alice raises it to 2 (1), bob keeps 2 (1), boss raises it
    // to 5 (2), the wrong root password changes nothing (2), root keeps 5 (2).
    QCOMPARE(counts, (QList<int>{0, 1, 1, 2, 2, 2}));
    // The failed login keeps the previous user, here boss.
    QCOMPARE(users, (QStringList{"lowly", "alice", "bob", "boss", "boss", "root"}));
    // The logout button in the dialog brings 5 down to 1, the third emission.
    QCOMPARE(levels.count(), 3);

    // Logging out while nobody is logged in changes nothing.
    QVERIFY(m_control->OnButtonClicked(GK_USERS_BUTTON_LOGIN_CANCEL, m_app));
    QCOMPARE(m_control->CurrentUser(), QStringLiteral("nouser"));
    QCOMPARE(levels.count(), 3);

    QList<int> emitted;
    for (const QList<QVariant>& arguments : qAsConst(levels))
        emitted << arguments.at(0).toInt();
    // The emitted values are exactly the three levels reached, in order.
    QCOMPARE(emitted, (QList<int>{2, 5, 1}));
}

void tst_QGkUsersControl::levelName_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("name");

    // Levels -1 and 0 fall back to Operator like any level under 5.
    QTest::newRow("unknown id") << -1 << Operator;
    QTest::newRow("SQL error") << 0 << Operator;
    QTest::newRow("nobody") << 1 << Operator;
    QTest::newRow("highest operator") << 4 << Operator;
    // 5 is the lowest level named Administrator.
    QTest::newRow("administrator") << 5 << Administrator;
    QTest::newRow("above administrator") << 10 << Administrator;
}

void tst_QGkUsersControl::levelName()
{
    QFETCH(int, level);
    QFETCH(QString, name);
    // A static call: no dialog or store is needed.
    QCOMPARE(QGkUsersControl::LevelName(level), name);
}

void tst_QGkUsersControl::levelNameLabel_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");

    QTest::newRow("administrator") << "boss" << Administrator;
    QTest::newRow("operator") << "ops4" << Operator;
    // ghost has no account, yet the label still shows Operator.
    QTest::newRow("unknown id") << "ghost" << Operator;
}

void tst_QGkUsersControl::levelNameLabel()
{
    QFETCH(QString, id);
    QFETCH(QString, name);

    QString shown;
    ModalAnswer answer([&](QWidget* modal) {
        auto* combo = child<QComboBox>(modal, GK_USERS_COMBOBOX_USER);
        auto* label = child<QLabel>(modal, GK_USERS_LABEL_USER_LEVEL_STR);
        // ghost is added to the combo by hand since the store does not hold it.
        if (combo->findText(id) < 0)
            combo->addItem(id);
        // Start from another user so that choosing the row is a change.
        combo->setCurrentIndex(combo->findText(id) == 0 ? 1 : 0);
        // For boss, at index 1 in store order, the combo first moves to index 0; for root, at
        // index 0, it would move to 1. The marker text shows whether the next index change rewrote
        // the label.
        label->setText("before");
        combo->setCurrentIndex(combo->findText(id));
        // Read inside the callback because the dialog is rejected right after; the new text
        // arrives through HostFilter's combo handler.
        shown = label->text();
        reject(modal);
    });
    m_control->ShowLoginDialog(m_app);
    QCOMPARE(answer.answered(), 1);
    QCOMPARE(shown, name);
}

void tst_QGkUsersControl::tabUsersFollowsLevel_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("shownUser");

    // A login that leaves the level at 1 keeps the pages as they were; the
    // shown user is the one logged in all the same.
    QTest::newRow("level 1") << "lowly" << "lowly1" << false << "lowly";
    QTest::newRow("level 2") << "alice" << "alice1" << false << "alice";
    QTest::newRow("level 4") << "ops4" << "ops4pw" << false << "ops4";
    // Level 5 and above enable the users page.
    QTest::newRow("level 5") << "boss" << "secret" << true << "boss";
    QTest::newRow("level 10") << "chief" << "chief1" << true << "chief";
}

void tst_QGkUsersControl::tabUsersFollowsLevel()
{
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(bool, enabled);
    QFETCH(QString, shownUser);

    QDialog* manager = showUserManager();
    QVERIFY(manager);
    auto* tabs = child<QTabWidget>(manager, GK_USERS_TAB_MANAGER);
    auto* page = child<QWidget>(manager, GK_USERS_TAB_USERS);
    auto* shown = child<QLabel>(manager, GK_USERS_LABEL_SHOW_USER);
    QVERIFY(tabs && page && shown);
    // Before any login the page is disabled and the label names nobody.
    QVERIFY(!tabs->isTabEnabled(tabs->indexOf(page)));
    QCOMPARE(shown->text(), QStringLiteral("nouser"));

    QVERIFY(logIn(id, password));
    QCOMPARE(tabs->isTabEnabled(tabs->indexOf(page)), enabled);
    // The page widget itself follows the tab's enabled state.
    QCOMPARE(page->isEnabled(), enabled);
    QCOMPARE(shown->text(), shownUser);

    // Logging out through the button handler disables the page again.
    m_control->OnButtonClicked(GK_USERS_BUTTON_LOGIN_CANCEL, m_app);
    QVERIFY(!tabs->isTabEnabled(tabs->indexOf(page)));
}

// The user-manager dialog names whoever is logged in, also when a change of
// user leaves the level as it was; the level signal still follows the level
// alone.
void tst_QGkUsersControl::shownUserFollowsLogin_data()
{
    QTest::addColumn<QStringList>("logins"); // "id/password", typed in turn
    QTest::addColumn<bool>("logOut");
    QTest::addColumn<QString>("shownUser");
    QTest::addColumn<int>("levelSignals");

    // Level signals: alice emits 2 once and bob keeps it; the same holds for boss and then root at
    // 5.
    QTest::newRow("operator after operator")
        << QStringList{"alice/alice1", "bob/bob123"} << false << "bob" << 1;
    QTest::newRow("administrator after administrator")
        << QStringList{"boss/secret", "root/rootpw"} << false << "root" << 1;
    QTest::newRow("level 1 from nobody") << QStringList{"lowly/lowly1"} << false << "lowly" << 0;
    // bob's wrong password leaves alice shown and adds no signal.
    QTest::newRow("failed login keeps the user")
        << QStringList{"alice/alice1", "bob/wrong"} << false << "alice" << 1;
    // lowly logs in and out at level 1, so neither step emits; alice emits 2 and then 1 on logout,
    // giving two signals.
    QTest::newRow("logout of a level-1 user")
        << QStringList{"lowly/lowly1"} << true << "nouser" << 0;
    QTest::newRow("logout of an operator") << QStringList{"alice/alice1"} << true << "nouser" << 2;
}

void tst_QGkUsersControl::shownUserFollowsLogin()
{
    QFETCH(QStringList, logins);
    QFETCH(bool, logOut);
    QFETCH(QString, shownUser);
    QFETCH(int, levelSignals);

    QDialog* manager = showUserManager();
    QVERIFY(manager);
    auto* shown = child<QLabel>(manager, GK_USERS_LABEL_SHOW_USER);
    QVERIFY(shown);
    QSignalSpy levels(m_control.get(), &QGkUsersControl::sgUpdateWidgetsStateByLevel);

    ModalAnswer answer([&](QWidget* modal) {
        // Each entry is split at its first slash into id and password.
        for (const QString& login : logins)
            typeLogin(modal, login.section('/', 0, 0), login.section('/', 1));
        reject(modal);
    });
    m_control->ShowLoginDialog(m_app);
    QCOMPARE(answer.answered(), 1);
    QVERIFY(!answer.timedOut());
    // Logs out after the dialog is closed, through the handler HostFilter calls for that button.
    if (logOut)
        QVERIFY(m_control->OnButtonClicked(GK_USERS_BUTTON_LOGIN_CANCEL, m_app));

    QCOMPARE(m_control->CurrentUser(), shownUser);
    // The manager's label follows every change of user, whether or not the level changes.
    QCOMPARE(shown->text(), shownUser);
    QCOMPARE(levels.count(), levelSignals);
}

void tst_QGkUsersControl::usersList()
{
    QDialog* manager = showUserManager(true);
    QVERIFY(manager);
    auto* list = child<QListWidget>(manager, GK_USERS_LISTWIDGET_USERS);
    QVERIFY(list);
    // Levels 1 and above, in the store's order.
    const QStringList rows{"root | 管理员", "boss | 管理员", "chief | 管理员", "ops4 | 操作员",
                           "alice | 操作员", "bob | 操作员", "lowly | 操作员"};
    // zero, at level 0, is left out, so seven of the eight accounts are listed.
    QCOMPARE(listRows(list), rows);

    // Polished again: neither the rows nor the double-click come twice.
    for (int i = 0; i < 2; ++i) {
        QEvent polish(QEvent::PolishRequest);
        QCoreApplication::sendEvent(list, &polish);
    }
    QCOMPARE(listRows(list), rows);

    // Logged in as an administrator so that the double-click asks about deleting instead of being
    // refused.
    QVERIFY(logIn("boss", "secret"));
    ModalAnswer answer([](QWidget* modal) {
        BoxSeen seen;
        answerBox(modal, "cancel", seen);
    });
    // alice is row 4 of the list; the plain click selects the row and the double-click opens the
    // deletion question.
    const QRect rect = list->visualItemRect(list->item(rows.indexOf("alice | 操作员")));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    // Exactly one question comes, even after the two extra polish passes.
    QCOMPARE(answer.answered(), 1);
    QVERIFY(!answer.timedOut());
    // Cancelled, so alice stays listed.
    QCOMPARE(listRows(list), rows);
}

void tst_QGkUsersControl::addUser_data()
{
    QTest::addColumn<QString>("loginId");
    QTest::addColumn<QString>("loginPassword");
    QTest::addColumn<QString>("id");
    // levelIndex picks a row in the add-level combo: 0 stores level 3, 1 stores 5, 2 is the
    // level-0 item the test appends, and -1 leaves none selected, which stores level 1.
    QTest::addColumn<int>("levelIndex");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("storedLevel"); // -1: no such user afterwards
    QTest::addColumn<QString>("newRow");  // empty: no row added

    // Ids shorter than three characters are refused.
    QTest::newRow("too short") << "boss" << "secret" << "ab" << 0 << false << -1 << "";
    QTest::newRow("existing") << "boss" << "secret" << "alice" << 1 << false << 2 << "";
    QTest::newRow("empty") << "boss" << "secret" << "" << 0 << false << -1 << "";
    QTest::newRow("operator from the combo") << "boss" << "secret" << "carol" << 0 << true << 3
                                             << "carol | 操作员";
    QTest::newRow("administrator from the combo") << "boss" << "secret" << "dave" << 1 << true << 5
                                                  << "dave | 管理员";
    QTest::newRow("no level chosen") << "boss" << "secret" << "erin" << -1 << true << 1
                                     << "erin | 操作员";
    // The list shows levels 1 and above: a level-0 user only reaches the login combo.
    QTest::newRow("level 0 from the combo") << "boss" << "secret" << "gina" << 2 << true << 0 << "";
    QTest::newRow("three characters") << "boss" << "secret" << "abc" << 0 << true << 3
                                      << "abc | 操作员";
    // Ids are compared case by case: Alice is new beside alice.
    QTest::newRow("existing id in other case") << "boss" << "secret" << "Alice" << 0 << true << 3
                                               << "Alice | 操作员";
    QTest::newRow("operator may not add") << "ops4" << "ops4pw" << "frank" << 0 << false << -1 << "";
    QTest::newRow("nobody may not add") << "" << "" << "frank" << 0 << false << -1 << "";
    // The name used for nobody is refused although no such account exists.
    QTest::newRow("the name of nobody") << "boss" << "secret" << "nouser" << 1 << false << -1 << "";
    // Names are taken without the spaces around them.
    QTest::newRow("a taken name with a space after it") << "boss" << "secret" << "alice " << 0 << false << 2 << "";
    // Whitespace on either side is dropped, so this row stores carol.
    QTest::newRow("spaces around a new name") << "boss" << "secret" << " carol\t " << 0 << true << 3
                                              << "carol | 操作员";
    QTest::newRow("two characters between spaces") << "boss" << "secret" << " ab " << 0 << false << -1 << "";
}

void tst_QGkUsersControl::addUser()
{
    QFETCH(QString, loginId);
    QFETCH(QString, loginPassword);
    QFETCH(QString, id);
    QFETCH(int, levelIndex);
    QFETCH(bool, result);
    QFETCH(int, storedLevel);
    QFETCH(QString, newRow);

    QDialog* manager = showUserManager(true);
    QVERIFY(manager);
    auto* list = child<QListWidget>(manager, GK_USERS_LISTWIDGET_USERS);
    const QStringList rowsBefore = listRows(list);
    // With no login id the login dialog is still shown and rejected, so loginDialog() below finds
    // it while nobody is logged in.
    if (!loginId.isEmpty()) {
        QVERIFY(logIn(loginId, loginPassword));
    } else {
        ModalAnswer answer(reject);
        m_control->ShowLoginDialog(m_app);
    }
    auto* loginCombo = child<QComboBox>(loginDialog(), GK_USERS_COMBOBOX_USER);
    const QStringList idsBefore = comboItems(loginCombo);

    auto* levelCombo = child<QComboBox>(manager, GK_USERS_CMB_ADD_USER_LEVEL);
    // Appended as the third item, with data 0, so levelIndex 2 adds a level-0 user.
    levelCombo->addItem(QStringLiteral("none"), 0);
    levelCombo->setCurrentIndex(levelIndex);
    auto* idEdit = child<QLineEdit>(manager, GK_USERS_EDIT_NEW_USER);
    QTest::keyClicks(idEdit, id);
    // Below the administrator level the page is disabled and takes no typing;
    // the id is put there anyway, as a form with the field elsewhere would.
    idEdit->setText(id);
    // Returns true only when the user was added.
    QCOMPARE(m_control->OnButtonClicked(GK_USERS_BUTTON_ADD_USER, m_app), result);

    auto store = openStore();
    QVERIFY(store);
    // The store holds the id without surrounding whitespace: " carol\t " is stored as carol.
    const QString stored = id.trimmed();
    QCOMPARE(store->GetLevel(stored), storedLevel);
    // The untrimmed form never reaches the store.
    if (stored != id)
        QCOMPARE(store->GetLevel(id), GK_USERS_LEVEL_NO_SUCH_USER);
    QCOMPARE(listRows(list), newRow.isEmpty() ? rowsBefore : rowsBefore + QStringList{newRow});
    // The login combo gains the trimmed id, including level-0 users that the list leaves out.
    QCOMPARE(comboItems(loginCombo), result ? idsBefore + QStringList{stored} : idsBefore);
    if (!result)
        return;
    // The login combo keeps the user it showed.
    QCOMPARE(loginCombo->currentText(), loginId);
    int level = -99;
    // The new account starts with the configured password and opens with no other.
    QVERIFY(store->CheckPassword(stored, kNewUserPassword, level));
    QCOMPARE(level, storedLevel);
    QVERIFY(!store->CheckPassword(stored, "804719", level));
}

// An account named root could be made but never deleted through the list.
void tst_QGkUsersControl::rootRefusedAsNewName()
{
    // root is deleted first, so the refusal below concerns the name and not an existing account.
    QVERIFY(openStore()->DeleteUser("root"));
    QDialog* manager = showUserManager(true);
    QVERIFY(manager);
    QVERIFY(logIn("boss", "secret"));
    auto* list = child<QListWidget>(manager, GK_USERS_LISTWIDGET_USERS);
    const QStringList rowsBefore = listRows(list);
    // The leading space is dropped, leaving root, which is refused.
    child<QLineEdit>(manager, GK_USERS_EDIT_NEW_USER)->setText(" root");

    QVERIFY(!m_control->OnButtonClicked(GK_USERS_BUTTON_ADD_USER, m_app));
    QCOMPARE(openStore()->GetLevel("root"), GK_USERS_LEVEL_NO_SUCH_USER);
    QCOMPARE(listRows(list), rowsBefore);
}

// The window's saved contents put back the level chosen in an earlier run
// before the window is first polished: the add page does not start with it.
void tst_QGkUsersControl::addLevelKeptFromEarlierRunNotTaken()
{
    auto* dialog = qobject_cast<QDialog*>(m_app->GetWidget(QStringLiteral("users_admin")));
    QVERIFY(dialog);
    auto* level = child<QComboBox>(dialog, GK_USERS_CMB_ADD_USER_LEVEL);
    QVERIFY(level);
    // Set before the window is ever polished, as restored contents would be.
    level->setCurrentIndex(1);
    QVERIFY(showUserManager(true));
    // Polishing resets the combo to its first row, whose data is 3, an operator level.
    QCOMPARE(level->currentIndex(), 0);
    QCOMPARE(level->currentData().toString(), QStringLiteral("3"));
}

void tst_QGkUsersControl::deleteUser_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("deleted");

    // Refusals show a single Ok button; real questions offer Ok and Cancel.
    const int ok = QMessageBox::Ok;
    const int okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    // root can never be deleted, nor can the logged-in boss.
    QTest::newRow("root refused") << "root" << "ok" << "Can't delete the root user!" << ok << false;
    QTest::newRow("current user refused")
        << "boss" << "ok" << "Can't delete the current user!" << ok << false;
    // Return takes the default button, Cancel, so nothing is deleted.
    QTest::newRow("Return takes Cancel")
        << "alice" << "return" << "Are you sure to delete the user:alice?" << okCancel << false;
    QTest::newRow("Cancel keeps")
        << "alice" << "cancel" << "Are you sure to delete the user:alice?" << okCancel << false;
    QTest::newRow("Ok deletes")
        << "alice" << "ok" << "Are you sure to delete the user:alice?" << okCancel << true;
    // chief, at level 10, can be deleted by another administrator.
    QTest::newRow("another administrator")
        << "chief" << "ok" << "Are you sure to delete the user:chief?" << okCancel << true;
}

void tst_QGkUsersControl::deleteUser()
{
    QFETCH(QString, id);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QFETCH(int, buttons);
    QFETCH(bool, deleted);

    QDialog* manager = showUserManager(true);
    QVERIFY(manager);
    QVERIFY(logIn("boss", "secret"));
    auto* list = child<QListWidget>(manager, GK_USERS_LISTWIDGET_USERS);
    auto* loginCombo = child<QComboBox>(loginDialog(), GK_USERS_COMBOBOX_USER);
    QListWidgetItem* row = nullptr;
    // Rows read "id | level name", so matching the id with its separator avoids a longer id that
    // merely starts the same.
    for (int i = 0; i < list->count() && !row; ++i) {
        if (list->item(i)->text().startsWith(id + " | "))
            row = list->item(i);
    }
    QVERIFY(row);
    const int rowsBefore = list->count();

    BoxSeen seen;
    ModalAnswer boxes([&](QWidget* modal) { answerBox(modal, answer, seen); });
    const QPoint point = list->visualItemRect(row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
    QCOMPARE(boxes.answered(), 1);
    QVERIFY(!boxes.timedOut());

    // In every row the box is titled Warning and parented to the manager dialog.
    QCOMPARE(seen.title, QStringLiteral("Warning"));
    QCOMPARE(seen.text, text);
    QCOMPARE(int(seen.buttons), buttons);
    QCOMPARE(seen.parent, static_cast<QWidget*>(manager));
    // Only two-button boxes are checked for a Cancel default.
    if (buttons != QMessageBox::Ok)
        QCOMPARE(seen.defaultButton, QMessageBox::Cancel);

    auto store = openStore();
    QVERIFY(store);
    // Store, list and login combo must agree on whether the account is gone.
    QCOMPARE(store->GetLevel(id) == GK_USERS_LEVEL_NO_SUCH_USER, deleted);
    QCOMPARE(list->count(), rowsBefore - (deleted ? 1 : 0));
    QCOMPARE(comboItems(loginCombo).contains(id), !deleted);
    // No deletion touches the logged-in user.
    QCOMPARE(m_control->CurrentUser(), QStringLiteral("boss"));
}

void tst_QGkUsersControl::deleteRefusedBelowAdministrator()
{
    QDialog* manager = showUserManager(true);
    QVERIFY(manager);
    QVERIFY(logIn("ops4", "ops4pw"));
    auto* list = child<QListWidget>(manager, GK_USERS_LISTWIDGET_USERS);
    // Below level 5 the list is disabled, so a real double-click would not reach it.
    QVERIFY(!list->isEnabled());

    // Reached anyway (a form that leaves the list enabled): no question, no deletion.
    ModalAnswer boxes([](QWidget* modal) {
        BoxSeen seen;
        answerBox(modal, "ok", seen);
    });
    // Item 4 is alice, in the list order root, boss, chief, ops4, alice.
    m_control->OnListWidgetItemDoubleClicked(list->item(4));
    QCOMPARE(boxes.answered(), 0);
    QCOMPARE(list->item(4)->text(), QStringLiteral("alice | 操作员"));
    QCOMPARE(openStore()->GetLevel("alice"), 2);
}

void tst_QGkUsersControl::changePassword_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("removed");  // a field taken out of the dialog
    QTest::addColumn<bool>("refuseWrites"); // the store cannot write
    QTest::addColumn<QGkUsersControl::ChangePasswordResult>("result");
    QTest::addColumn<QString>("message");

    QTest::newRow("changed") << "boss" << "secret" << "n3wpass" << "n3wpass" << "" << false
                             << QGkUsersControl::PasswordChanged << "success to change password!";
    QTest::newRow("three characters") << "boss" << "secret" << "abc" << "abc" << "" << false
                                      << QGkUsersControl::PasswordChanged
                                      << "success to change password!";
    // With nobody logged in, even boss's real password is reported wrong.
    QTest::newRow("nobody logged in") << "" << "secret" << "n3wpass" << "n3wpass" << "" << false
                                      << QGkUsersControl::WrongPassword << "wrong password!";
    QTest::newRow("wrong old password") << "boss" << "Secret" << "n3wpass" << "n3wpass" << ""
                                        << false << QGkUsersControl::WrongPassword
                                        << "wrong password!";
    // Rows with a removed field show which absent widget gives which result; an absent
    // old-password field or manager dialog gives NothingToChange and no message.
    QTest::newRow("no new password field") << "boss" << "secret" << "" << "n3wpass"
                                           << GK_USERS_EDIT_NEW_PASSWORD << false
                                           << QGkUsersControl::NoNewPassword
                                           << "please enter new password!";
    // Three characters is the shortest accepted password; two or none are too short.
    QTest::newRow("empty new password") << "boss" << "secret" << "" << "" << "" << false
                                        << QGkUsersControl::PasswordTooShort
                                        << "password isn't less than 3 charactor!";
    QTest::newRow("two characters") << "boss" << "secret" << "ab" << "ab" << "" << false
                                    << QGkUsersControl::PasswordTooShort
                                    << "password isn't less than 3 charactor!";
    QTest::newRow("repeat differs") << "boss" << "secret" << "n3wpass" << "n3wpasS" << "" << false
                                    << QGkUsersControl::PasswordsDiffer
                                    << "The tow new passwords do not matched!";
    QTest::newRow("no repeat field") << "boss" << "secret" << "n3wpass" << ""
                                     << GK_USERS_EDIT_NEW_PASSWORD_AGAIN << false
                                     << QGkUsersControl::PasswordsDiffer
                                     << "The tow new passwords do not matched!";
    QTest::newRow("no old password field") << "boss" << "" << "n3wpass" << "n3wpass"
                                           << GK_USERS_EDIT_OLD_PASSWORD << false
                                           << QGkUsersControl::NothingToChange << "";
    QTest::newRow("no user-manager dialog") << "boss" << "secret" << "n3wpass" << "n3wpass"
                                            << GK_USERS_USER_MANAGER << false
                                            << QGkUsersControl::NothingToChange << "";
    // A trigger set up by the test makes the store reject the write, and the control reports
    // PasswordNotSaved.
    QTest::newRow("store refuses the write") << "boss" << "secret" << "n3wpass" << "n3wpass" << ""
                                             << true << QGkUsersControl::PasswordNotSaved
                                             << "failed to change password!";
}

void tst_QGkUsersControl::changePassword()
{
    QFETCH(QString, user);
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, again);
    QFETCH(QString, removed);
    QFETCH(bool, refuseWrites);
    QFETCH(QGkUsersControl::ChangePasswordResult, result);
    QFETCH(QString, message);

    // Every row with a user logs in as boss, whose password is secret.
    if (!user.isEmpty())
        QVERIFY(logIn(user, "secret"));
    const QString expectedUser = user.isEmpty() ? QStringLiteral("nouser") : user;
    // Captured after the login so the check below shows ChangePassword leaves the level alone.
    const int expectedLevel = m_control->CurrentLevel();

    // Guarded pointer, null when the dialog is never shown.
    QPointer<QDialog> manager;
    // In the no-manager row the dialog is never shown.
    if (removed != QLatin1String(GK_USERS_USER_MANAGER)) {
        manager = showUserManager();
        QVERIFY(manager);
        QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_OLD_PASSWORD), oldPassword);
        QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD), newPassword);
        QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD_AGAIN), again);
        // The named field is deleted after typing, so the dialog lacks it when ChangePassword
        // runs.
        if (!removed.isEmpty())
            delete child<QWidget>(manager, removed.toLatin1().constData());
    }
    if (refuseWrites) {
        const QString connection = QStringLiteral("refuse_writes");
        {
            // A separate connection on the same database file installs the trigger.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
            db.setDatabaseName(dataFolder() + "users.db");
            QVERIFY(db.open());
            // The trigger aborts every INSERT into the user table, so a write made through an
            // insert fails.
            QVERIFY(QSqlQuery(db).exec("CREATE TRIGGER refuse BEFORE INSERT ON user "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        // Called after the scope closes, since Qt expects no QSqlDatabase object for the
        // connection to be alive when it is removed.
        QSqlDatabase::removeDatabase(connection);
    }

    QString shown;
    QCOMPARE(m_control->ChangePassword(m_app, shown), result);
    QCOMPARE(shown, message);
    QCOMPARE(m_control->CurrentUser(), expectedUser);
    QCOMPARE(m_control->CurrentLevel(), expectedLevel);

    auto store = openStore();
    QVERIFY(store);
    int level = -99;
    const bool changed = result == QGkUsersControl::PasswordChanged;
    // Exactly one of the two passwords opens boss's account, depending on whether the change was
    // stored.
    QCOMPARE(store->CheckPassword("boss", "secret", level), !changed);
    QCOMPARE(store->CheckPassword("boss", newPassword, level), changed);
    QCOMPARE(level, 5);
    // Only a change that was stored empties the fields.
    if (const auto* edit = child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD_AGAIN))
        QCOMPARE(edit->text().isEmpty(), changed || again.isEmpty());
}

void tst_QGkUsersControl::changePasswordButton()
{
    QDialog* manager = showUserManager();
    QVERIFY(manager);
    QVERIFY(logIn("alice", "alice1"));
    // The click's result appears in this label; it travels through HostFilter's button path rather
    // than a direct ChangePassword call.
    auto* label = child<QLabel>(manager, GK_USERS_LABEL_SHOW_ERROR);
    auto* oldEdit = child<QLineEdit>(manager, GK_USERS_EDIT_OLD_PASSWORD);
    auto* button = child<QPushButton>(manager, GK_USERS_BUTTON_CHANGE_PS);

    QTest::keyClicks(oldEdit, "wrong");
    // Only the old field is filled, and the wrong old password is what gets reported.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(label->text(), QStringLiteral("wrong password!"));

    oldEdit->clear();
    QTest::keyClicks(oldEdit, "alice1");
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD), "alice2");
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD_AGAIN), "alice2");
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(label->text(), QStringLiteral("success to change password!"));
    // A stored change empties the fields.
    QCOMPARE(oldEdit->text(), QString());
    int level = 0;
    QVERIFY(openStore()->CheckPassword("alice", "alice2", level));

    // Nothing to change it with: the label keeps what it showed.
    label->setText("kept");
    delete oldEdit;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(label->text(), QStringLiteral("kept"));
}

// An account named like nobody (left by an older version) is not what a
// password change reaches while nobody is logged in.
void tst_QGkUsersControl::changePasswordOfNobody()
{
    // A level-5 account under nobody's name, with password secret.
    QVERIFY(openStore()->SaveUser("nouser", "secret", 5));
    QDialog* manager = showUserManager();
    QVERIFY(manager);
    // Nobody is logged in, yet CurrentUser returns the same name the account has.
    QCOMPARE(m_control->CurrentUser(), QStringLiteral("nouser"));
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_OLD_PASSWORD), "secret");
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD), "n3wpass");
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD_AGAIN), "n3wpass");

    QString message;
    QCOMPARE(m_control->ChangePassword(m_app, message), QGkUsersControl::WrongPassword);
    QCOMPARE(message, QStringLiteral("wrong password!"));
    int level = -99;
    // The account's password and level are untouched, and the control stays at level 1.
    QVERIFY(openStore()->CheckPassword("nouser", "secret", level));
    QCOMPARE(level, 5);
    QCOMPARE(m_control->CurrentLevel(), 1);
}

// The application saves the edit contents of its windows every second:
// what is typed into the password fields never reaches that file.
void tst_QGkUsersControl::passwordsStayOutOfEditFile()
{
    QDialog* manager = showUserManager();
    QVERIFY(manager);
    QVERIFY(logIn("alice", "alice1"));
    // The old password is alice's login password, so the file check below also looks for it.
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_OLD_PASSWORD), "alice1");
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD), "typed-new-pw");
    // The two new passwords differ, so the change fails and the typed text stays in the fields
    // while the file is saved.
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD_AGAIN), "typed-other-pw");
    QString message;
    QCOMPARE(m_control->ChangePassword(m_app, message), QGkUsersControl::PasswordsDiffer);
    auto* login = loginDialog();
    // Every password typed here ends in -pw, so one substring check covers all three.
    QTest::keyClicks(child<QLineEdit>(login, GK_USERS_EDIT_PASSWORD), "typed-login-pw");
    // On the users page, which is disabled for an operator and takes no typing.
    child<QLineEdit>(manager, GK_USERS_EDIT_NEW_USER)->setText("visible-id");

    const QString file = m_ui->path() + QLatin1String(GK_UI_EDIT_FILE);
    const auto content = [&file] {
        QFile edits(file);
        return edits.open(QIODevice::ReadOnly) ? edits.readAll() : QByteArray();
    };
    // Waiting for a non-password field shows the file was written after the typing; only then does
    // the absence of the passwords mean anything.
    QTRY_VERIFY_WITH_TIMEOUT(content().contains("visible-id"), 5000);
    // On failure the file's content is printed.
    QVERIFY2(!content().contains("-pw"), content().constData());
    QVERIFY(!content().contains("alice1"));
}

void tst_QGkUsersControl::confirmLogout_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("loggedOut");

    QTest::newRow("Ok") << "ok" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Return takes Cancel") << "return" << false;
}

void tst_QGkUsersControl::confirmLogout()
{
    QFETCH(QString, answer);
    QFETCH(bool, loggedOut);

    QVERIFY(logIn("boss", "secret"));
    QSignalSpy levels(m_control.get(), &QGkUsersControl::sgUpdateWidgetsStateByLevel);
    BoxSeen seen;
    ModalAnswer boxes([&](QWidget* modal) { answerBox(modal, answer, seen); });
    m_control->ConfirmLogout(m_app);
    QCOMPARE(boxes.answered(), 1);
    QVERIFY(!boxes.timedOut());

    QCOMPARE(seen.title, QStringLiteral("Warning"));
    // The question names the current user.
    QCOMPARE(seen.text, QStringLiteral("确认登出 boss ?"));
    QCOMPARE(int(seen.buttons), int(QMessageBox::Ok | QMessageBox::Cancel));
    // Cancel is the default, so Return keeps the user logged in.
    QCOMPARE(seen.defaultButton, QMessageBox::Cancel);
    QCOMPARE(m_control->CurrentUser(), loggedOut ? QStringLiteral("nouser") : QStringLiteral("boss"));
    QCOMPARE(m_control->CurrentLevel(), loggedOut ? 1 : 5);
    // Only a confirmed logout changes the level, from 5 to 1, emitting once.
    QCOMPARE(levels.count(), loggedOut ? 1 : 0);
}

void tst_QGkUsersControl::logoutDialog_data()
{
    QTest::addColumn<QStringList>("passwords"); // typed and confirmed in turn
    QTest::addColumn<int>("result");
    // Whether the warning was visible after the last wrong attempt.
    QTest::addColumn<bool>("warned");

    QTest::newRow("right password") << QStringList{"secret"} << GK_USERS_LOGOUT_CONFIRMED << false;
    QTest::newRow("wrong, then right") << QStringList{"nope", "secret"} << GK_USERS_LOGOUT_CONFIRMED << true;
    QTest::newRow("wrong, then cancelled") << QStringList{"nope"} << GK_USERS_LOGOUT_REFUSED << true;
    // The password must be the current user's: alice's is refused for boss.
    QTest::newRow("another user's password") << QStringList{"alice1"} << GK_USERS_LOGOUT_REFUSED << true;
    QTest::newRow("cancelled") << QStringList() << GK_USERS_LOGOUT_REFUSED << false;
}

void tst_QGkUsersControl::logoutDialog()
{
    QFETCH(QStringList, passwords);
    QFETCH(int, result);
    QFETCH(bool, warned);

    QVERIFY(logIn("boss", "secret"));
    QSignalSpy levels(m_control.get(), &QGkUsersControl::sgUpdateWidgetsStateByLevel);
    QString modalName;
    QString shownUser;
    bool warningHiddenAtStart = false;
    bool warningShown = false;
    ModalAnswer answer([&](QWidget* modal) {
        modalName = modal->objectName();
        shownUser = child<QLabel>(modal, GK_USERS_LABEL_USER)->text();
        auto* warning = child<QLabel>(modal, GK_USERS_LOGIN_WARNING);
        warningHiddenAtStart = warning->isHidden();
        auto* edit = child<QLineEdit>(modal, GK_USERS_EDIT_PASSWORD);
        // Each password replaces the field's text and is tried; a right one closes the dialog and
        // ends the callback.
        for (const QString& password : passwords) {
            edit->clear();
            QTest::keyClicks(edit, password);
            QTest::mouseClick(child<QPushButton>(modal, GK_USERS_BUTTON_LOGOUT), Qt::LeftButton);
            if (!modal->isVisible())
                return;
            warningShown = warning->isVisible();
        }
        // Whatever is still open is cancelled, which gives GK_USERS_LOGOUT_REFUSED.
        QTest::mouseClick(child<QPushButton>(modal, GK_GLOBAL_DIALOG_PUSHBUTTON_CANCEL),
                          Qt::LeftButton);
    });
    QCOMPARE(m_control->ShowLogoutDialog(m_app), result);
    QCOMPARE(answer.answered(), 1);
    QVERIFY(!answer.timedOut());

    // gk_logout is the object name of the logout form.
    QCOMPARE(modalName, QStringLiteral("gk_logout"));
    QCOMPARE(shownUser, QStringLiteral("boss"));
    QVERIFY(warningHiddenAtStart);
    QCOMPARE(warningShown, warned);
    // The user stays logged in either way.
    QCOMPARE(m_control->CurrentUser(), QStringLiteral("boss"));
    // ShowLogoutDialog only asks, so no level signal is emitted either.
    QCOMPARE(levels.count(), 0);
    // No typed password waits in the cached dialog for the next one.
    auto* logout = m_app->GetWidget(GK_USERS_KEY_LOGOUT_DIALOG);
    QCOMPARE(child<QLineEdit>(logout, GK_USERS_EDIT_PASSWORD)->text(), QString());
}

void tst_QGkUsersControl::logoutDialogNamesCurrentUser()
{
    QVERIFY(logIn("boss", "secret"));
    QStringList shown;
    // Each opening is rejected after recording the user named on its label.
    const auto showLogout = [&] {
        ModalAnswer answer([&](QWidget* modal) {
            shown << child<QLabel>(modal, GK_USERS_LABEL_USER)->text();
            reject(modal);
        });
        return m_control->ShowLogoutDialog(m_app);
    };
    QCOMPARE(showLogout(), GK_USERS_LOGOUT_REFUSED);
    QVERIFY(logIn("alice", "alice1"));
    QCOMPARE(showLogout(), GK_USERS_LOGOUT_REFUSED);
    // The label is refreshed at each opening, not kept from the first.
    QCOMPARE(shown, (QStringList{"boss", "alice"}));
}

// The wrong-password notice is not left for whoever opens the cached
// dialog next.
void tst_QGkUsersControl::logoutNoticeHiddenAtEachOpening()
{
    QVERIFY(logIn("boss", "secret"));
    QList<bool> hiddenAtStart;
    // Two openings, each ending with the warning shown after a wrong password.
    for (int i = 0; i < 2; ++i) {
        ModalAnswer answer([&](QWidget* modal) {
            hiddenAtStart << child<QLabel>(modal, GK_USERS_LOGIN_WARNING)->isHidden();
            QTest::keyClicks(child<QLineEdit>(modal, GK_USERS_EDIT_PASSWORD), "nope");
            QTest::mouseClick(child<QPushButton>(modal, GK_USERS_BUTTON_LOGOUT), Qt::LeftButton);
            reject(modal);
        });
        QCOMPARE(m_control->ShowLogoutDialog(m_app), GK_USERS_LOGOUT_REFUSED);
        QCOMPARE(answer.answered(), 1);
    }
    QCOMPARE(hiddenAtStart, (QList<bool>{true, true}));
}

void tst_QGkUsersControl::deletedWindows()
{
    QDialog* manager = showUserManager();
    QVERIFY(manager);
    QVERIFY(logIn("boss", "secret"));
    QPointer<QDialog> oldLogin = loginDialog();
    QPointer<QDialog> oldManager = manager;

    // Closing both windows deletes them; the flush below makes the deletion take effect now.
    for (const char* key : {GK_USERS_KEY_LOGIN_DIALOG, "users_admin"})
        QVERIFY(m_app->CloseWidget(QString::fromLatin1(key)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Both guarded pointers read null, so the windows are gone.
    QVERIFY(!oldLogin && !oldManager);

    // Nothing reaches the deleted windows.
    QString message;
    // With the manager gone, a password change finds no fields.
    QCOMPARE(m_control->ChangePassword(m_app, message), QGkUsersControl::NothingToChange);
    // Login and change-password clicks are still reported handled; adding a user is not.
    QVERIFY(m_control->OnButtonClicked(GK_USERS_BUTTON_LOGIN, m_app));
    QVERIFY(m_control->OnButtonClicked(GK_USERS_BUTTON_CHANGE_PS, m_app));
    QVERIFY(!m_control->OnButtonClicked(GK_USERS_BUTTON_ADD_USER, m_app));
    // The list-refresh signal is emitted by hand while the list no longer exists.
    emit m_control->sgUpdateUserList();
    QCOMPARE(m_control->CurrentUser(), QStringLiteral("boss"));

    // Fresh windows are taken up as if met for the first time.
    manager = showUserManager();
    QVERIFY(manager);
    // Seven listed rows and boss on the label: the fresh window is filled from the store and the
    // current login.
    QCOMPARE(child<QListWidget>(manager, GK_USERS_LISTWIDGET_USERS)->count(), 7);
    QCOMPARE(child<QLabel>(manager, GK_USERS_LABEL_SHOW_USER)->text(), QStringLiteral("boss"));
    int users = 0;
    QString warning;
    ModalAnswer answer([&](QWidget* modal) {
        users = child<QComboBox>(modal, GK_USERS_COMBOBOX_USER)->count();
        typeLogin(modal, "alice", "alice1");
        warning = child<QLabel>(modal, GK_USERS_LOGIN_WARNING)->text();
        reject(modal);
    });
    QVERIFY(!m_control->ShowLoginDialog(m_app));
    QCOMPARE(answer.answered(), 1);
    // The login combo offers all eight accounts, level 0 included.
    QCOMPARE(users, int(std::size(kAccounts)));
    QCOMPARE(warning, QString::fromLatin1(kLoginSuccessful));
    QCOMPARE(child<QLabel>(manager, GK_USERS_LABEL_SHOW_USER)->text(), QStringLiteral("alice"));
}

int main(int argc, char** argv)
{
    // Declared before the application, which is given it at construction, so the filter outlives
    // it.
    HostFilter filter;
    QGkApplication app(&filter, argc, argv);
    // Forces 96 DPI whatever the screen reports.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_QGkUsersControl test(&app, &filter);
    // Records this source file's location for QFINDTESTDATA lookups.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qgkuserscontrol.moc"

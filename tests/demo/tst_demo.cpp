// The bundled demo as an operator meets it: the shell's application object
// and plug-in host run the demo's forms, translation and plug-in from a "ui"
// folder beside the test executable, and the tests drive the windows inside
// the application's event loop, with the demo's controller connected.

#include "gkcontrollerprocess.h"
#include "gkproperties.h"
#include "gktestfiles.h"
#include "modalanswer.h"
#include "qgkappctrl.h"
#include "qgkexeapplication.h"
#include "qgkexefilter.h"
#include "qgkuserscontrol.h"
#include "qgkusersmanager.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopWidget>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

#include <functional>

namespace {

const char kAdmin[] = "boss";
const char kAdminPassword[] = "Adm1nSecret";
const char kOperator[] = "op1";
const char kOperatorPassword[] = "0perSecret";

QtMessageHandler g_previousHandler = nullptr;
// Every message the process logged.
QStringList g_log;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_log.append(text);
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

template<typename T>
T* findIn(QGkApplication* app, const QString& name)
{
    for (QWidget* widget : app->FindWidgets(name, nullptr)) {
        if (auto* found = qobject_cast<T*>(widget))
            return found;
    }
    return nullptr;
}

QAction* action(QWidget* window, const char* name)
{
    return window ? window->findChild<QAction*>(QLatin1String(name)) : nullptr;
}

} // namespace

class tst_Demo : public QObject
{
    Q_OBJECT

public:
    tst_Demo(QGkExeApplication* app, QGkExeFilter* filter, const QString& dataFolder)
        : m_app(app), m_filter(filter), m_dataFolder(dataFolder)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void hiddenTextNeverLeaves_data();
    void hiddenTextNeverLeaves();
    void accountTextsTranslated_data();
    void accountTextsTranslated();
    void qtDialogsTranslated();
    void nobodyTranslated();
    void longControllerMessage();
    void zoomEdit_data();
    void zoomEdit();
    void operatorChangesOwnPassword();
    void typedTextsForgotten_data();
    void typedTextsForgotten();
    void storeRefusal_data();
    void storeRefusal();
    void addLevelStartsAtOperator_data();
    void addLevelStartsAtOperator();
    void detailsCameraRemembered();
    void failedSaveShown();

private:
    QMainWindow* mainWindow() const { return qobject_cast<QMainWindow*>(m_app->GetMainWidget()); }
    QString statusText() const
    {
        auto* bar = mainWindow() ? mainWindow()->findChild<QStatusBar*>() : nullptr;
        return bar ? bar->currentMessage() : QString();
    }
    QString currentUser() const
    {
        QString user;
        QString level;
        return m_filter->GetCurrentUser(user, level) ? user : QString();
    }
    bool logIn(const QString& id, const QString& password);
    void logOut();
    QDialog* openUserManager(const char* actionName = "action_password");
    QString editFile() const { return m_dataFolder + QStringLiteral("ui/uiedit.json"); }
    QJsonObject savedEdits() const { return QJsonDocument::fromJson(GkReadFile(editFile())).object(); }

    QGkExeApplication* m_app;
    QGkExeFilter* m_filter;
    QString m_dataFolder;
    GkControllerProcess m_controller;
    // Every text the status bar showed.
    QStringList m_statusMessages;
    QtMessageHandler m_outerHandler = nullptr;
};

void tst_Demo::initTestCase()
{
    // QtTest takes the messages over while it runs and passes none on: the
    // record is put in front of its handler until the end.
    m_outerHandler = g_previousHandler;
    g_previousHandler = qInstallMessageHandler(recordMessage);
    QVERIFY(mainWindow());
    QVERIFY(mainWindow()->isVisible());
    auto* bar = mainWindow()->findChild<QStatusBar*>();
    QVERIFY(bar);
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& text) { m_statusMessages.append(text); });
    QVERIFY(m_controller.start(QCoreApplication::applicationName()));
    CSingletonBase<QGkAppCtrl>::GetInstance()->init();
    QVERIFY(m_controller.waitFor(QStringLiteral("connected"), 1, 5000));
}

void tst_Demo::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = m_outerHandler;
    m_controller.stop();
}

void tst_Demo::cleanup()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != mainWindow() && window->isVisible())
            window->hide();
    }
    if (currentUser() != QLatin1String(GK_USERS_NOBODY))
        logOut();
}

bool tst_Demo::logIn(const QString& id, const QString& password)
{
    ModalAnswer answer([id, password](QWidget* modal) {
        typeLogin(modal, id, password);
        reject(modal);
    });
    QTest::mouseClick(child<QPushButton>(mainWindow(), GK_GLOBAL_BUTTON_LOGIN), Qt::LeftButton);
    return answer.answered() == 1 && currentUser() == id;
}

void tst_Demo::logOut()
{
    ModalAnswer answer([](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(mainWindow(), GK_GLOBAL_BUTTON_LOGIN), Qt::LeftButton);
}

// The user manager as the logged-in user opens it from the account menu.
QDialog* tst_Demo::openUserManager(const char* actionName)
{
    QAction* opener = action(mainWindow(), actionName);
    if (!opener || !opener->isEnabled())
        return nullptr;
    opener->trigger();
    auto* dialog = findIn<QDialog>(m_app, QLatin1String(GK_USERS_USER_MANAGER));
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

void tst_Demo::hiddenTextNeverLeaves_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("hidden");

    QTest::newRow("login password") << "users_manager" << GK_USERS_EDIT_PASSWORD << true;
    QTest::newRow("old password") << "users_admin" << GK_USERS_EDIT_OLD_PASSWORD << true;
    QTest::newRow("new password") << "users_admin" << GK_USERS_EDIT_NEW_PASSWORD << true;
    QTest::newRow("new password again") << "users_admin" << GK_USERS_EDIT_NEW_PASSWORD_AGAIN << true;
    QTest::newRow("logout password") << "logout" << GK_USERS_EDIT_PASSWORD << true;
    // An edit that shows its text is echoed, which shows the check sees it.
    QTest::newRow("operator note") << "main" << "edit_note" << false;
}

// What an operator types into a field that hides it never reaches the
// status bar, the log or the controller, whatever the demo does with it.
void tst_Demo::hiddenTextNeverLeaves()
{
    QFETCH(QString, window);
    QFETCH(QString, edit);
    QFETCH(bool, hidden);

    // The login itself types a password too.
    g_log.clear();
    m_statusMessages.clear();
    QVERIFY(logIn(QLatin1String(kAdmin), QLatin1String(kAdminPassword)));
    QWidget* opened = m_app->GetWidget(window);
    QVERIFY(opened);
    opened->show();
    QLineEdit* field = nullptr;
    for (QWidget* widget : m_app->FindWidgets(edit, opened)) {
        if ((field = qobject_cast<QLineEdit*>(widget)))
            break;
    }
    QVERIFY(field);
    QCOMPARE(field->echoMode() != QLineEdit::Normal, hidden);

    const QString secret = QStringLiteral("Tr0ub4dor%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
    QApplication::setActiveWindow(opened);
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, secret);
    QTest::keyClick(field, Qt::Key_Return);
    field->clearFocus();
    if (!hidden) {
        QTRY_VERIFY(!m_statusMessages.filter(secret).isEmpty());
        return;
    }
    // A message to the demo, which it shows and answers.
    m_controller.command(QStringLiteral(R"(send {"cmd":2,"probe":"%1"})").arg(QTest::currentDataTag()));
    QTRY_VERIFY(!m_controller.lines(QStringLiteral("message")).filter(QTest::currentDataTag()).isEmpty());
    QTest::qWait(50);

    const QString log = g_log.join(QLatin1Char('\n'));
    const QStringList sent = m_controller.lines(QStringLiteral("message"));
    for (const QString& typed : {secret, QString::fromLatin1(kAdminPassword)}) {
        QVERIFY2(m_statusMessages.filter(typed).isEmpty(), qPrintable(m_statusMessages.join(QLatin1Char('\n'))));
        QVERIFY(!log.contains(typed));
        QVERIFY(sent.filter(typed).isEmpty());
    }
}

void tst_Demo::accountTextsTranslated_data()
{
    QTest::addColumn<QString>("oldPassword");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("shown");

    const QString ok = QLatin1String(kOperatorPassword);
    QTest::newRow("wrong password") << "nope" << "abcd" << "abcd" << "密码错误！";
    QTest::newRow("too short") << ok << "ab" << "ab" << "密码不能少于 3 个字符！";
    QTest::newRow("passwords differ") << ok << "abcd" << "abce" << "两次输入的新密码不一致！";
}

// The operator's password messages, and the login notice, in the demo's
// language.
void tst_Demo::accountTextsTranslated()
{
    QFETCH(QString, oldPassword);
    QFETCH(QString, newPassword);
    QFETCH(QString, again);
    QFETCH(QString, shown);

    // The login dialog's notice of a failed login.
    {
        ModalAnswer answer([](QWidget* modal) {
            typeLogin(modal, QLatin1String(kOperator), QStringLiteral("not it"));
            auto* warning = child<QLabel>(modal, GK_USERS_LOGIN_WARNING);
            QVERIFY(warning);
            QVERIFY2(warning->text().contains(QStringLiteral("登录失败")), qPrintable(warning->text()));
            reject(modal);
        });
        QTest::mouseClick(child<QPushButton>(mainWindow(), GK_GLOBAL_BUTTON_LOGIN), Qt::LeftButton);
        QCOMPARE(answer.answered(), 1);
    }

    QVERIFY(logIn(QLatin1String(kOperator), QLatin1String(kOperatorPassword)));
    QDialog* manager = openUserManager();
    QVERIFY(manager);
    child<QLineEdit>(manager, GK_USERS_EDIT_OLD_PASSWORD)->setText(oldPassword);
    child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD)->setText(newPassword);
    child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD_AGAIN)->setText(again);
    QTest::mouseClick(child<QPushButton>(manager, GK_USERS_BUTTON_CHANGE_PS), Qt::LeftButton);
    QCOMPARE(child<QLabel>(manager, GK_USERS_LABEL_SHOW_ERROR)->text(), shown);
}

// Qt's own buttons and dialogs speak the demo's language too: the delete
// question of the user manager and the image-file dialog.
void tst_Demo::qtDialogsTranslated()
{
    QVERIFY(logIn(QLatin1String(kAdmin), QLatin1String(kAdminPassword)));
    QDialog* manager = openUserManager("action_users");
    QVERIFY(manager);
    auto* list = child<QListWidget>(manager, GK_USERS_LISTWIDGET_USERS);
    QVERIFY(list);
    const QList<QListWidgetItem*> rows = list->findItems(QLatin1String(kOperator), Qt::MatchStartsWith);
    QVERIFY(!rows.isEmpty());

    QString question;
    QStringList buttons;
    {
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            question = box->text() + QLatin1Char('|') + box->windowTitle();
            for (QAbstractButton* button : box->buttons())
                buttons.append(button->text());
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        });
        emit list->itemDoubleClicked(rows.first());
        QCOMPARE(answer.answered(), 1);
    }
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    QCOMPARE(question, QStringLiteral("确定删除用户：op1？|警告"));

    QString title;
    QString fileNameLabel;
    {
        ModalAnswer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                return;
            title = dialog->windowTitle();
            fileNameLabel = dialog->labelText(QFileDialog::FileName);
            dialog->reject();
        });
        action(mainWindow(), GK_GLOBAL_ACTION_OPEN_IMAGES)->trigger();
        QCOMPARE(answer.answered(), 1);
    }
    QVERIFY2(fileNameLabel.contains(QStringLiteral("文件")), qPrintable(fileNameLabel));
    QCOMPARE(title, QStringLiteral("选择要打开的文件"));

    // What Qt says only to the log stays as it is.
    const char* const loadError = "Cannot load library %1: %2";
    QCOMPARE(QCoreApplication::translate("QLibrary", loadError), QLatin1String(loadError));
}

// Nobody logged in reads so in the demo's language, in the status bar and
// the user manager.
void tst_Demo::nobodyTranslated()
{
    QVERIFY(logIn(QLatin1String(kAdmin), QLatin1String(kAdminPassword)));
    QDialog* manager = openUserManager("action_users");
    QVERIFY(manager);
    logOut();
    QCOMPARE(currentUser(), QLatin1String(GK_USERS_NOBODY));
    QCOMPARE(child<QLabel>(manager, GK_USERS_LABEL_SHOW_USER)->text(), QStringLiteral("未登录"));
    child<QPushButton>(mainWindow(), "button_send")->click();
    QTRY_VERIFY2(statusText().startsWith(QStringLiteral("[未登录] ")), qPrintable(statusText()));
    QVERIFY(!statusText().contains(QLatin1String(GK_USERS_NOBODY)));
}

// One long message leaves the main window as wide as it was: the panel
// shows it elided, and whole in its tooltip.
void tst_Demo::longControllerMessage()
{
    QMainWindow* window = mainWindow();
    QTRY_VERIFY(window->isVisible());
    const int width = window->width();
    const int screenWidth = window->screen()->availableGeometry().width();
    auto* label = child<QLabel>(window, "label_controller");
    QVERIFY(label);

    const QString before = label->text();
    const QString text = QStringLiteral("long-") + QString(4000, QLatin1Char('x')) + QStringLiteral("-end");
    m_controller.command(QStringLiteral(R"(send {"cmd":2,"text":"%1"})").arg(text));
    QTRY_VERIFY(label->text() != before);
    QTest::qWait(200);
    QVERIFY2(window->width() <= qMax(width, screenWidth), qPrintable(QString::number(window->width())));
    QCOMPARE(window->width(), width);
    QVERIFY(label->toolTip().contains(text));
    QVERIFY(!label->text().contains(QStringLiteral("-end")));
    QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
}

void tst_Demo::zoomEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("zoom");

    QTest::newRow("in range") << "150" << 150;
    QTest::newRow("letters") << "abc" << 100;
    QTest::newRow("letters after digits") << "12x" << 12;
    QTest::newRow("over the range") << "500" << 200;
    QTest::newRow("under the range") << "5" << 10;
    QTest::newRow("negative") << "-20" << 20;
    QTest::newRow("fraction") << "1.5" << 15;
}

// The zoom edit takes what the slider takes and, once the operator is done,
// shows the zoom that the image shows.
void tst_Demo::zoomEdit()
{
    QFETCH(QString, typed);
    QFETCH(int, zoom);

    auto* slider = findIn<QSlider>(m_app, QStringLiteral("zoom_slider"));
    auto* edit = findIn<QLineEdit>(m_app, QStringLiteral("zoom_edit"));
    QWidget* image = findIn<QWidget>(m_app, QLatin1String(GK_GLOBAL_WIDGET_ZOOM_IMAGE));
    QVERIFY(slider && edit && image);
    slider->setValue(100);
    edit->setText(QStringLiteral("100"));

    QApplication::setActiveWindow(mainWindow());
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);

    QCOMPARE(slider->value(), zoom);
    QCOMPARE(edit->text(), QString::number(zoom));
    QCOMPARE(image->property(GK_PROP_FLOAT_SCALE_FOR_ZOOM).toDouble(), zoom / 100.0);
}

// An operator changes their own password through the account menu; the
// list of users stays closed to them.
void tst_Demo::operatorChangesOwnPassword()
{
    QVERIFY(logIn(QLatin1String(kOperator), QLatin1String(kOperatorPassword)));
    QAction* password = action(mainWindow(), "action_password");
    QVERIFY(password);
    QVERIFY(password->isEnabled());
    QVERIFY(!action(mainWindow(), "action_users")->isEnabled());
    QDialog* manager = openUserManager();
    QVERIFY(manager);
    auto* tabs = child<QTabWidget>(manager, GK_USERS_TAB_MANAGER);
    QVERIFY(tabs);
    QVERIFY(!tabs->isTabEnabled(tabs->indexOf(child<QWidget>(manager, GK_USERS_TAB_USERS))));

    const QString changed = QStringLiteral("N3wOperPw");
    for (const char* name : {GK_USERS_EDIT_OLD_PASSWORD, GK_USERS_EDIT_NEW_PASSWORD, GK_USERS_EDIT_NEW_PASSWORD_AGAIN})
        child<QLineEdit>(manager, name)->clear();
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_OLD_PASSWORD), QLatin1String(kOperatorPassword));
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD), changed);
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_NEW_PASSWORD_AGAIN), changed);
    QTest::mouseClick(child<QPushButton>(manager, GK_USERS_BUTTON_CHANGE_PS), Qt::LeftButton);
    QCOMPARE(child<QLabel>(manager, GK_USERS_LABEL_SHOW_ERROR)->text(), QStringLiteral("修改密码成功！"));

    QGkUsersManager store(m_dataFolder);
    store.ApplyUserSettings(QJsonObject());
    QVERIFY(store.Open());
    int level = 0;
    QVERIFY(store.CheckPassword(QLatin1String(kOperator), changed, level));
    QCOMPARE(level, 3);
    // Back to the password the other tests log in with.
    QVERIFY(store.SaveUser(QLatin1String(kOperator), QLatin1String(kOperatorPassword), 3));
}

void tst_Demo::typedTextsForgotten_data()
{
    QTest::addColumn<bool>("otherUser"); // else the same user closes and opens the window again

    QTest::newRow("a logout, then another user") << true;
    QTest::newRow("closed and opened again") << false;
}

// What one user typed into the user manager's password fields (shown as
// dots, so their length shows) and the answer they got are gone when the
// window opens again, and after a logout.
void tst_Demo::typedTextsForgotten()
{
    QFETCH(bool, otherUser);

    QVERIFY(logIn(QLatin1String(kAdmin), QLatin1String(kAdminPassword)));
    QDialog* manager = openUserManager();
    QVERIFY(manager);
    const char* const fields[] = {GK_USERS_EDIT_OLD_PASSWORD, GK_USERS_EDIT_NEW_PASSWORD,
                                  GK_USERS_EDIT_NEW_PASSWORD_AGAIN};
    for (const char* name : fields) {
        child<QLineEdit>(manager, name)->clear();
        QTest::keyClicks(child<QLineEdit>(manager, name), QStringLiteral("Typed-by-boss"));
    }
    QTest::mouseClick(child<QPushButton>(manager, GK_USERS_BUTTON_CHANGE_PS), Qt::LeftButton);
    auto* message = child<QLabel>(manager, GK_USERS_LABEL_SHOW_ERROR);
    QCOMPARE(message->text(), QStringLiteral("密码错误！"));
    QTest::keyClicks(child<QLineEdit>(manager, GK_USERS_EDIT_OLD_PASSWORD), QStringLiteral("-more"));

    if (otherUser) {
        logOut();
        QCOMPARE(currentUser(), QLatin1String(GK_USERS_NOBODY));
        QVERIFY(logIn(QLatin1String(kOperator), QLatin1String(kOperatorPassword)));
        manager->hide();
    } else {
        manager->close();
        QVERIFY(!manager->isVisible());
    }
    QCOMPARE(openUserManager(), manager);
    for (const char* name : fields)
        QVERIFY2(child<QLineEdit>(manager, name)->text().isEmpty(), name);
    QCOMPARE(message->text(), QString());
}

void tst_Demo::storeRefusal_data()
{
    QTest::addColumn<bool>("add"); // else delete
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("logged");

    QTest::newRow("adding a user") << true << "newop" << "未能添加用户 newop：" << "The user newop was not added: ";
    QTest::newRow("deleting a user") << false << kOperator << "未能删除用户 op1：" << "The user op1 was not deleted: ";
}

// A store that cannot be written: the administrator's change is refused, and
// the user manager and the log say so, with the database's reason.
void tst_Demo::storeRefusal()
{
    QFETCH(bool, add);
    QFETCH(QString, id);
    QFETCH(QString, shown);
    QFETCH(QString, logged);

    QVERIFY(logIn(QLatin1String(kAdmin), QLatin1String(kAdminPassword)));
    QDialog* manager = openUserManager("action_users");
    QVERIFY(manager);
    auto* list = child<QListWidget>(manager, GK_USERS_LISTWIDGET_USERS);
    auto* tabs = child<QTabWidget>(manager, GK_USERS_TAB_MANAGER);
    QVERIFY(list && tabs);
    tabs->setCurrentWidget(child<QWidget>(manager, GK_USERS_TAB_USERS));
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();

    // Made read-only as a trigger does it: the process runs as any user,
    // root included, for whom file permissions stop no write.
    const QString reason = QStringLiteral("the store is read-only");
    const QString connection = QStringLiteral("tst_demo_refuse_writes");
    const auto run = [&](const QString& sql) {
        bool ran = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(m_dataFolder + QStringLiteral("users.db"));
            ran = db.open() && QSqlQuery(db).exec(sql);
        }
        QSqlDatabase::removeDatabase(connection);
        return ran;
    };
    QVERIFY(run(QStringLiteral("CREATE TRIGGER refuse_writes BEFORE %1 ON user BEGIN SELECT RAISE(ABORT, '%2'); END")
                    .arg(add ? QStringLiteral("INSERT") : QStringLiteral("DELETE"), reason)));
    struct DropTrigger
    {
        std::function<bool(const QString&)> run;
        ~DropTrigger() { run(QStringLiteral("DROP TRIGGER refuse_writes")); }
    } dropTrigger{run};

    // The test fails unless the warning comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(
                                           QStringLiteral("QGkUsersControl: ") + logged + reason)));
    QStringList boxes;
    {
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        if (add) {
            auto* edit = child<QLineEdit>(manager, GK_USERS_EDIT_NEW_USER);
            edit->clear();
            QTest::keyClicks(edit, id);
            QTest::mouseClick(child<QPushButton>(manager, GK_USERS_BUTTON_ADD_USER), Qt::LeftButton);
        } else {
            const QList<QListWidgetItem*> found = list->findItems(id + QLatin1String(" | "), Qt::MatchStartsWith);
            QVERIFY(!found.isEmpty());
            const QPoint point = list->visualItemRect(found.first()).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
        }
        QTRY_COMPARE(answer.answered(), add ? 1 : 2);
        QVERIFY(!answer.timedOut());
    }
    QVERIFY2(!boxes.isEmpty() && boxes.last().startsWith(QStringLiteral("警告|") + shown + reason),
             qPrintable(boxes.join(QLatin1Char('\n'))));

    QStringList rowsAfter;
    for (int i = 0; i < list->count(); ++i)
        rowsAfter << list->item(i)->text();
    QCOMPARE(rowsAfter, rows);
    QGkUsersManager store(m_dataFolder);
    store.ApplyUserSettings(QJsonObject());
    QVERIFY(store.Open());
    QCOMPARE(store.GetLevel(id), add ? GK_USERS_LEVEL_NO_SUCH_USER : 3);
}

void tst_Demo::addLevelStartsAtOperator_data()
{
    QTest::addColumn<bool>("reopened"); // else another page is shown, then the users page again

    QTest::newRow("another page, then back") << false;
    QTest::newRow("the window closed and opened again") << true;
}

// The level box of the add page starts at the operator level each time the
// page opens: no administrator is made by a choice left from before.
void tst_Demo::addLevelStartsAtOperator()
{
    QFETCH(bool, reopened);

    QVERIFY(logIn(QLatin1String(kAdmin), QLatin1String(kAdminPassword)));
    QDialog* manager = openUserManager("action_users");
    QVERIFY(manager);
    auto* tabs = child<QTabWidget>(manager, GK_USERS_TAB_MANAGER);
    QWidget* usersPage = child<QWidget>(manager, GK_USERS_TAB_USERS);
    auto* level = child<QComboBox>(manager, GK_USERS_CMB_ADD_USER_LEVEL);
    QVERIFY(tabs && usersPage && level);
    tabs->setCurrentWidget(usersPage);
    level->setCurrentIndex(level->findText(QStringLiteral("管理员")));
    QCOMPARE(level->currentData().toString(), QStringLiteral("5"));

    if (reopened) {
        manager->close();
        QCOMPARE(openUserManager("action_users"), manager);
    } else {
        tabs->setCurrentIndex(tabs->indexOf(usersPage) == 0 ? 1 : 0);
        tabs->setCurrentWidget(usersPage);
    }
    QCOMPARE(level->currentText(), QStringLiteral("操作员"));
    QCOMPARE(level->currentData().toString(), QStringLiteral("3"));
}

// The camera chosen in the details window comes back when the window is
// opened again, although the demo fills the box only as the window shows,
// after its contents were put back; the file keeps the choice.
void tst_Demo::detailsCameraRemembered()
{
    QPointer<QWidget> details = m_app->GetWidget(QStringLiteral("details"));
    QVERIFY(details);
    details->show();
    auto* combo = child<QComboBox>(details, "combo_camera");
    QTRY_COMPARE(combo->count(), 4);
    QApplication::setActiveWindow(details);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentText(), QStringLiteral("相机 3"));

    QVERIFY(m_app->CloseWidget(QStringLiteral("details")));
    QTRY_VERIFY(!details);
    details = m_app->GetWidget(QStringLiteral("details"));
    QVERIFY(details);
    details->show();
    combo = child<QComboBox>(details, "combo_camera");
    QTRY_COMPARE(combo->count(), 4);
    QCOMPARE(combo->currentText(), QStringLiteral("相机 3"));

    // A save after the fill.
    const QString remark = QStringLiteral("remark %1").arg(QDateTime::currentMSecsSinceEpoch());
    child<QLineEdit>(details, "edit_remark")->setText(remark);
    QTRY_COMPARE_WITH_TIMEOUT(savedEdits().value("demo_details")["edit_remark"].toString(), remark, 5000);
    QCOMPARE(savedEdits().value("demo_details")["combo_camera"].toObject(),
             (QJsonObject{{"index", 2}, {"text", QStringLiteral("相机 3")}}));
    QCOMPARE(combo->currentText(), QStringLiteral("相机 3"));
}

// While what is typed cannot be saved (here: the owner made the file
// read-only, which is not replaced) the status bar says so beside the
// plug-in's texts, and the log says why once; both clear once a save works.
void tst_Demo::failedSaveShown()
{
    const QString file = editFile();
    QTRY_VERIFY(QFile::exists(file));
    const QFile::Permissions permissions = QFile::permissions(file);
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(file, permissions); });
    const QByteArray before = GkReadFile(file);
    g_log.clear();

    const QString typed = QStringLiteral("typed while read-only %1").arg(QDateTime::currentMSecsSinceEpoch());
    findIn<QLineEdit>(m_app, QStringLiteral("edit_note"))->setText(typed);
    auto* bar = mainWindow()->findChild<QStatusBar*>();
    const auto notice = [bar] {
        for (QLabel* label : bar->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().startsWith(QStringLiteral("输入的内容没有保存：")))
                return label->text();
        }
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!notice().isEmpty(), 5000);
    QVERIFY2(notice().contains(QStringLiteral("the file is read-only")), qPrintable(notice()));
    // The plug-in's next status text does not hide it.
    m_statusMessages.clear();
    child<QPushButton>(mainWindow(), "button_send")->click();
    QTRY_VERIFY(!m_statusMessages.isEmpty());
    QVERIFY(!notice().isEmpty());
    QCOMPARE(GkReadFile(file), before);

    QVERIFY(QFile::setPermissions(file, permissions));
    QTRY_VERIFY_WITH_TIMEOUT(notice().isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(GkReadFile(file).contains(typed.toUtf8()), 5000);
    QCOMPARE(g_log.filter(file).filter(QStringLiteral("cannot save")).size(), 1);
    QCOMPARE(g_log.filter(file).filter(QStringLiteral("saved again")).size(), 1);
}

int main(int argc, char** argv)
{
    // The controller link's server is named after the application.
    QCoreApplication::setApplicationName(QStringLiteral("tst_demo_%1").arg(QCoreApplication::applicationPid()));

    // The demo as the build stages it beside the shell: its "ui" folder, its
    // translation and its plug-in, here beside the test executable, which
    // also holds the users store.
    const QString exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QLatin1Char('/');
    const QString uiDir = exeDir + QStringLiteral("ui/");
    QDir(uiDir).removeRecursively();
    QDir(exeDir + QStringLiteral("i18n")).removeRecursively();
    QFile::remove(exeDir + QStringLiteral("users.db"));
    QFile::remove(exeDir + QStringLiteral("viVuvod.so"));
    QDir().mkpath(uiDir);
    QDir().mkpath(exeDir + QStringLiteral("i18n"));
    for (const QFileInfo& entry : QDir(QStringLiteral(GK_DEMO_UI_DIR)).entryInfoList(QDir::Files)) {
        if (!QFile::copy(entry.absoluteFilePath(), uiDir + entry.fileName()))
            return 2;
    }
    if (!QFile::copy(QStringLiteral(GK_DEMO_QM), exeDir + QStringLiteral("i18n/raridar_zh_CN.qm"))
        || !QFile::copy(QStringLiteral(GK_DEMO_PLUGIN), exeDir + QStringLiteral("viVuvod.so")))
        return 2;

    g_previousHandler = qInstallMessageHandler(recordMessage);
    int result = 1;
    {
        QGkExeFilter filter(nullptr);
        QGkExeApplication app(&filter, argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        app.setQuitOnLastWindowClosed(false);
        {
            QGkUsersManager store(exeDir);
            store.ApplyUserSettings(QJsonObject());
            if (!store.Open() || !store.SaveUser(QLatin1String(kAdmin), QLatin1String(kAdminPassword), 5)
                || !store.SaveUser(QLatin1String(kOperator), QLatin1String(kOperatorPassword), 3))
                return 2;
        }
        tst_Demo test(&app, &filter, exeDir);
        bool ran = false;
        QTimer::singleShot(0, &app, [&] {
            ran = true;
            QCoreApplication::exit(QTest::qExec(&test, argc, argv));
        });
        result = app.Exec(true);
        if (!ran)
            result = 3;
    }
    qInstallMessageHandler(g_previousHandler);
    QDir(uiDir).removeRecursively();
    return result;
}

#include "tst_demo.moc"

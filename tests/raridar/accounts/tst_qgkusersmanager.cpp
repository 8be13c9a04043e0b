/*
 * Tests the SQLite user store QGkUsersManager against a users file in a fresh temporary folder for
 * each test function and data row: init makes the folder and cleanup deletes it, so every run
 * starts with no file. Most tests open a store through openStore, save accounts with SaveUser, and
 * then check CheckPassword, GetLevel and GetUsers. The store also serves as the database of
 * QSqlQuery, so rawValue and direct queries read or change the user table under the manager to
 * check its layout, salts, digests and error paths. databaseObjects also checks the connection
 * fields of QLogToSqlite.
 */
#include "qgkusersmanager.h"
#include "qlogtosqlite.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

// One account for a data row; rows save their accounts in order, so a repeated id tests saving
// over an existing user.
struct Account
{
    QString id;
    QString password;
    int level;
};
using Accounts = QVector<Account>;
// Registers the vector with Qt's meta-type system so that QTest::addColumn and QFETCH can carry it
// as a column.
Q_DECLARE_METATYPE(Accounts)

namespace {

// The schema text SQLite keeps in sqlite_master for the table; open compares it character for
// character with what a new store creates, so any change to the manager's CREATE statement,
// spacing included, fails that test.
const char kCreateTable[] =
    "CREATE TABLE user(id VARCHAR(255) , salt BLOB , password BLOB , level INT(32) , "
    "stamp TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP , PRIMARY KEY(id))";

// A row as another copy of the shell writes it, with the salt 00 01 .. 9f and
// the SHA3-512 digest of "pa55wörd密码" computed outside Qt (Python's hashlib).
const char kKnownAnswerRow[] =
    "INSERT INTO user(id, salt, password, level) VALUES('kat', "
    "X'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
    "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
    "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
    "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f', "
    "X'402df3862129b0e9288bb716b98e3f60d55b77c57c0438efdb9c2f3edadfbc49"
    "34754e9a6c0facecdd697c400ef0796e717df5dce81ce833ca94a88fc1fd9ebb', '7')";

// Written into a level before CheckPassword; finding it unchanged after a refused check shows the
// call did not write its level argument. No account here has this level.
const int kUntouched = -99;

} // namespace

class tst_QGkUsersManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void open_data();
    void open();
    void storedFormat();
    void knownAnswer();
    void checkPassword_data();
    void checkPassword();
    void resaveRenewsSalt();
    void samePasswordDifferentDigests();
    void hostileIds_data();
    void hostileIds();
    void getUsers_data();
    void getUsers();
    void deleteUser();
    void sqlErrors();
    void settings_data();
    void settings();
    void databaseObjects();

private:
    // Returns a store opened on m_folder, or null when Open fails, so that callers can QVERIFY the
    // pointer.
    std::unique_ptr<QGkUsersManager> openStore();
    // Runs one statement on the store's own connection and returns the first column of its first
    // row, or an invalid QVariant when the query fails or yields no row.
    static QVariant rawValue(QGkUsersManager& store, const QString& sql);

    // Held by pointer so that cleanup can delete the folder, and the database in it, before init
    // makes the next one.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void tst_QGkUsersManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The trailing slash matters: the store's file name is appended to this folder as it stands,
    // as databaseObjects checks with m_folder + "users.db".
    m_folder = m_dir->path() + QLatin1Char('/');
}

void tst_QGkUsersManager::cleanup()
{
    // Removes the folder and the users file, so no test sees another's accounts.
    m_dir.reset();
}

std::unique_ptr<QGkUsersManager> tst_QGkUsersManager::openStore()
{
    auto store = std::make_unique<QGkUsersManager>(m_folder);
    if (!store->Open())
        return nullptr;
    return store;
}

QVariant tst_QGkUsersManager::rawValue(QGkUsersManager& store, const QString& sql)
{
    QSqlQuery query(store);
    if (!query.exec(sql) || !query.next())
        return QVariant();
    return query.value(0);
}

void tst_QGkUsersManager::open_data()
{
    QTest::addColumn<QString>("subFolder");
    QTest::addColumn<bool>("opened");
    // existingMode 0 means the store creates the file itself; any other value is the mode set on
    // an existing file before the second Open.
    QTest::addColumn<int>("existingMode"); // 0: no file yet
    QTest::addColumn<int>("mode");         // of the file once open

    QTest::newRow("fresh file") << QString() << true << 0 << 0600;
    QTest::newRow("missing folder") << QStringLiteral("missing/") << false << 0 << 0;
    // Left by an older store or made by hand.
    QTest::newRow("existing file readable by others") << QString() << true << 0644 << 0600;
    // Open removes only the group and other bits: 0644 becomes 0600 and 0444 becomes 0400, with no
    // owner write bit added back.
    QTest::newRow("existing file its owner made read-only") << QString() << true << 0444 << 0400;
}

void tst_QGkUsersManager::open()
{
    QFETCH(QString, subFolder);
    QFETCH(bool, opened);
    QFETCH(int, existingMode);
    QFETCH(int, mode);

    const QString file = m_folder + subFolder + QLatin1String(GK_USERS_DB_FILE_NAME);
    // A first store creates the file with its table and is closed at the end of the inner scope,
    // before chmod and before the store under test opens it.
    if (existingMode) {
        {
            // With its table: a store that cannot be written still opens.
            QGkUsersManager older(m_folder + subFolder);
            QVERIFY(older.Open());
        }
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(existingMode)), 0);
    }
    QGkUsersManager store(m_folder + subFolder);
    QCOMPARE(store.Open(), opened);
    // With the folder missing, Open fails and creates neither the folder nor the file.
    QCOMPARE(QFile::exists(file), opened);
    if (!opened)
        return;
    // The digests are the owner's alone to read; what the owner may do with
    // the file stays the owner's choice.
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits
    // of st_mode.
    QCOMPARE(int(status.st_mode & 07777), mode);
    // The read-only file stops here, since the saves below could not write to it.
    if (mode != 0600)
        return;

    // A new file holds the empty table and no user at all.
    QCOMPARE(rawValue(store, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'user'"))
                 .toString(),
             QString::fromLatin1(kCreateTable));
    QVERIFY(store.GetUsers(GK_USERS_ALL_LEVELS).isEmpty());
    QCOMPARE(store.GetLevel(QStringLiteral("root")), GK_USERS_LEVEL_NO_SUCH_USER);
    int level = kUntouched;
    // An unknown id is refused and leaves the level as it was.
    QVERIFY(!store.CheckPassword(QStringLiteral("root"), QStringLiteral("804719"), level));
    QCOMPARE(level, kUntouched);

    // Opening an existing file again keeps it as it is.
    QVERIFY(store.SaveUser(QStringLiteral("root"), QStringLiteral("secret"), 10));
    // Opening again on the same object keeps the table and the saved user.
    QVERIFY(store.Open());
    QCOMPARE(store.GetUsers(GK_USERS_ALL_LEVELS), QStringList{ QStringLiteral("root") });
}

void tst_QGkUsersManager::storedFormat()
{
    auto store = openStore();
    QVERIFY(store);
    QVERIFY(store->SaveUser(QStringLiteral("op"), QStringLiteral("pw"), 4));

    QSqlQuery query(*store);
    QVERIFY(query.exec(QStringLiteral(
        "SELECT typeof(id), salt, length(password), typeof(level), level, stamp FROM user")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("text"));
    const QByteArray salt = query.value(1).toByteArray();
    // 160 bytes of salt: ten 16-byte UUIDs, checked one by one below.
    QCOMPARE(salt.size(), 160);
    // 64 bytes, the size of a 512-bit digest.
    QCOMPARE(query.value(2).toInt(), 64);
    QCOMPARE(query.value(3).toString(), QStringLiteral("integer"));
    QCOMPARE(query.value(4).toInt(), 4);
    // The stamp comes from the column's DEFAULT CURRENT_TIMESTAMP, since the schema declares it
    // NOT NULL.
    QVERIFY(!query.value(5).toString().isEmpty());

    // Ten random UUIDs in their 16-byte form, each of version 4.
    for (int i = 0; i < 10; ++i) {
        // fromRfc4122 reads each 16-byte slice in network byte order; version Random and variant
        // DCE are what QUuid::createUuid produces.
        const QUuid uuid = QUuid::fromRfc4122(salt.mid(i * 16, 16));
        QCOMPARE(uuid.version(), QUuid::Random);
        QCOMPARE(uuid.variant(), QUuid::DCE);
    }
}

void tst_QGkUsersManager::knownAnswer()
{
    auto store = openStore();
    QVERIFY(store);
    QSqlQuery query(*store);
    // The row goes in without SaveUser, so CheckPassword must derive the same digest from the
    // stored salt and password as the computation outside Qt did, non-ASCII characters included.
    QVERIFY(query.exec(QString::fromLatin1(kKnownAnswerRow)));

    int level = kUntouched;
    // Differs from the stored password only by plain o for ö and the missing CJK characters, so it
    // must be refused.
    QVERIFY(!store->CheckPassword(QStringLiteral("kat"), QStringLiteral("pa55word"), level));
    QCOMPARE(level, kUntouched);
    QVERIFY(store->CheckPassword(QStringLiteral("kat"), QStringLiteral("pa55wörd密码"), level));
    QCOMPARE(level, 7);
    QCOMPARE(store->GetLevel(QStringLiteral("kat")), 7);
    // GetUsers takes a minimum level: kat, at level 7, passes 5.
    QCOMPARE(store->GetUsers(5), QStringList{ QStringLiteral("kat") });
}

void tst_QGkUsersManager::checkPassword_data()
{
    QTest::addColumn<Accounts>("accounts");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("level");

    const Accounts root{ { QStringLiteral("root"), QStringLiteral("secret"), 10 } };
    // 300 characters, more than VARCHAR(255) declares; SQLite does not enforce declared lengths,
    // so the full id is stored and its first 255 characters name no user.
    const QString longId = QString(300, QLatin1Char('x'));

    QTest::newRow("fresh file") << Accounts() << "root" << "secret" << false << kUntouched;
    QTest::newRow("right password") << root << "root" << "secret" << true << 10;
    QTest::newRow("wrong password leaves the level")
        << root << "root" << "Secret" << false << kUntouched;
    QTest::newRow("unknown id") << root << "admin" << "secret" << false << kUntouched;
    QTest::newRow("empty password")
        << Accounts{ { "blank", "", 2 } } << "blank" << "" << true << 2;
    // The second SaveUser of an id replaces the first account, password and level alike.
    QTest::newRow("resave: first password refused")
        << Accounts{ { "op", "first", 3 }, { "op", "second", 7 } } << "op" << "first" << false
        << kUntouched;
    QTest::newRow("resave: second password and level")
        << Accounts{ { "op", "first", 3 }, { "op", "second", 7 } } << "op" << "second" << true
        << 7;
    QTest::newRow("non-ASCII password")
        << Accounts{ { "op", "pa55wörd密码", 4 } } << "op" << "pa55wörd密码" << true << 4;
    // Ids are compared case-sensitively, so Admin and admin are two accounts with their own
    // passwords.
    QTest::newRow("ids differ in case: lower")
        << Accounts{ { "Admin", "one", 5 }, { "admin", "two", 3 } } << "admin" << "two" << true
        << 3;
    QTest::newRow("ids differ in case: upper refuses the other password")
        << Accounts{ { "Admin", "one", 5 }, { "admin", "two", 3 } } << "Admin" << "two" << false
        << kUntouched;
    QTest::newRow("id over 255 characters") << Accounts{ { longId, "pw", 6 } } << longId << "pw"
                                            << true << 6;
    QTest::newRow("id over 255 characters, cut short")
        << Accounts{ { longId, "pw", 6 } } << longId.left(255) << "pw" << false << kUntouched;
    // The injection rows hold when the id is matched as a literal value: no row is named x' OR
    // '1'='1 or root' --.
    QTest::newRow("injected condition does not match another user")
        << root << "x' OR '1'='1" << "secret" << false << kUntouched;
    QTest::newRow("injected comment does not match another user")
        << root << "root' --" << "secret" << false << kUntouched;
}

void tst_QGkUsersManager::checkPassword()
{
    QFETCH(Accounts, accounts);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QFETCH(int, level);

    {
        auto store = openStore();
        QVERIFY(store);
        for (const Account& account : accounts)
            QVERIFY(store->SaveUser(account.id, account.password, account.level));
    }

    // A store opened afterwards reads what the first one wrote.
    auto store = openStore();
    QVERIFY(store);
    int actual = kUntouched;
    QCOMPARE(store->CheckPassword(id, password, actual), accepted);
    QCOMPARE(actual, level);
}

void tst_QGkUsersManager::resaveRenewsSalt()
{
    auto store = openStore();
    QVERIFY(store);
    const QString saltOfOp = QStringLiteral("SELECT salt FROM user WHERE id = 'op'");
    const QString digestOfOp = QStringLiteral("SELECT password FROM user WHERE id = 'op'");

    QVERIFY(store->SaveUser(QStringLiteral("op"), QStringLiteral("same"), 3));
    const QByteArray firstSalt = rawValue(*store, saltOfOp).toByteArray();
    const QByteArray firstDigest = rawValue(*store, digestOfOp).toByteArray();
    QVERIFY(store->SaveUser(QStringLiteral("op"), QStringLiteral("same"), 3));

    // Saving an existing id replaces its row instead of adding one.
    QCOMPARE(rawValue(*store, QStringLiteral("SELECT count(*) FROM user")).toInt(), 1);
    // Every save draws a new salt, so even the same password gives a new digest.
    QVERIFY(rawValue(*store, saltOfOp).toByteArray() != firstSalt);
    QVERIFY(rawValue(*store, digestOfOp).toByteArray() != firstDigest);
    int level = 0;
    QVERIFY(store->CheckPassword(QStringLiteral("op"), QStringLiteral("same"), level));
}

void tst_QGkUsersManager::samePasswordDifferentDigests()
{
    auto store = openStore();
    QVERIFY(store);
    QVERIFY(store->SaveUser(QStringLiteral("one"), QStringLiteral("804719"), 1));
    QVERIFY(store->SaveUser(QStringLiteral("two"), QStringLiteral("804719"), 1));

    QSqlQuery query(*store);
    QVERIFY(query.exec(QStringLiteral("SELECT count(DISTINCT salt), count(DISTINCT password) "
                                      "FROM user")));
    QVERIFY(query.next());
    // Two salts, two digests: equal passwords cannot be spotted by comparing stored digests.
    QCOMPARE(query.value(0).toInt(), 2);
    QCOMPARE(query.value(1).toInt(), 2);
}

void tst_QGkUsersManager::hostileIds_data()
{
    QTest::addColumn<QString>("id");

    QTest::newRow("single quote") << "o'brien";
    QTest::newRow("double quote") << "say \"hi\"";
    QTest::newRow("always-true condition") << "x' OR '1'='1";
    QTest::newRow("statement separator") << "x'); DELETE FROM user; --";
    // Named like a bound-query placeholder, so it must be stored as text and not read as a
    // parameter.
    QTest::newRow("placeholder look-alike") << ":data_salt";
    QTest::newRow("empty id") << "";
    // Row name per the data: a null QString is saved and read back as an empty id, which still
    // compares equal to QString() in the list below.
    QTest::newRow("null id, stored as an empty one") << QString();
}

void tst_QGkUsersManager::hostileIds()
{
    QFETCH(QString, id);

    auto store = openStore();
    QVERIFY(store);
    const QString root = QStringLiteral("root");
    QVERIFY(store->SaveUser(root, QStringLiteral("secret"), 10));

    QVERIFY(store->SaveUser(id, QStringLiteral("pw"), 3));
    // GetUsers lists ids in save order: root, then the id under test.
    QCOMPARE(store->GetUsers(GK_USERS_ALL_LEVELS), (QStringList{ root, id }));
    QCOMPARE(store->GetUsers(5), QStringList{ root });
    QCOMPARE(store->GetLevel(id), 3);
    int level = kUntouched;
    QVERIFY(!store->CheckPassword(id, QStringLiteral("secret"), level));
    QVERIFY(store->CheckPassword(id, QStringLiteral("pw"), level));
    QCOMPARE(level, 3);

    // Deletes the hostile id alone; root keeps its level of 10.
    QVERIFY(store->DeleteUser(id));
    QCOMPARE(store->GetUsers(GK_USERS_ALL_LEVELS), QStringList{ root });
    QCOMPARE(store->GetLevel(id), GK_USERS_LEVEL_NO_SUCH_USER);
    QCOMPARE(store->GetLevel(root), 10);
}

void tst_QGkUsersManager::getUsers_data()
{
    QTest::addColumn<QString>("resaved");
    QTest::addColumn<int>("minLevel");
    QTest::addColumn<QStringList>("ids");

    const QStringList all{ "four", "five", "ten", "zero", "one" };
    // A negative minimum lists every account, as 0 does.
    QTest::newRow("negative: everybody") << QString() << -1 << all;
    QTest::newRow("0: everybody") << QString() << 0 << all;
    QTest::newRow("1: nobody of level 0") << QString() << 1 << QStringList{ "four", "five", "ten", "one" };
    // Compared as numbers: as text "10" sorts below "5" and ten would be missing.
    QTest::newRow("5: numeric, not text order") << QString() << 5 << QStringList{ "five", "ten" };
    QTest::newRow("11: none") << QString() << 11 << QStringList();
    // The list keeps save order and a re-save counts as a new save, so four, saved again at level
    // 4, moves to the end.
    QTest::newRow("a resaved user moves to the end")
        << "four" << -1 << QStringList{ "five", "ten", "zero", "one", "four" };
}

void tst_QGkUsersManager::getUsers()
{
    QFETCH(QString, resaved);
    QFETCH(int, minLevel);
    QFETCH(QStringList, ids);

    auto store = openStore();
    QVERIFY(store);
    const Accounts accounts{ { "four", "pw", 4 }, { "five", "pw", 5 }, { "ten", "pw", 10 },
                             { "zero", "pw", 0 },  { "one", "pw", 1 } };
    for (const Account& account : accounts)
        QVERIFY(store->SaveUser(account.id, account.password, account.level));
    // Only the last row saves a user a second time, with a new password.
    if (!resaved.isEmpty())
        QVERIFY(store->SaveUser(resaved, QStringLiteral("new"), 4));

    QCOMPARE(store->GetUsers(minLevel), ids);
}

void tst_QGkUsersManager::deleteUser()
{
    auto store = openStore();
    QVERIFY(store);
    // Deleting an id that does not exist still succeeds, as does deleting op a second time at the
    // end.
    QVERIFY(store->DeleteUser(QStringLiteral("nobody")));

    QVERIFY(store->SaveUser(QStringLiteral("op"), QStringLiteral("pw"), 3));
    QVERIFY(store->SaveUser(QStringLiteral("admin"), QStringLiteral("pw"), 5));
    QVERIFY(store->DeleteUser(QStringLiteral("op")));
    int level = kUntouched;
    QVERIFY(!store->CheckPassword(QStringLiteral("op"), QStringLiteral("pw"), level));
    QCOMPARE(store->GetLevel(QStringLiteral("op")), GK_USERS_LEVEL_NO_SUCH_USER);
    QCOMPARE(store->GetUsers(GK_USERS_ALL_LEVELS), QStringList{ QStringLiteral("admin") });
    QVERIFY(store->DeleteUser(QStringLiteral("op")));
}

void tst_QGkUsersManager::sqlErrors()
{
    auto store = openStore();
    QVERIFY(store);
    QVERIFY(store->SaveUser(QStringLiteral("root"), QStringLiteral("secret"), 10));
    QSqlQuery query(*store);
    // Dropping the table under the manager makes every statement it runs afterwards fail.
    QVERIFY(query.exec(QStringLiteral("DROP TABLE user")));

    // GetLevel tells a failed query apart from an unknown user with its own result code.
    QCOMPARE(store->GetLevel(QStringLiteral("root")), GK_USERS_LEVEL_SQL_ERROR);
    // On a failed query GetUsers returns an empty list, the same as for a store with no users.
    QVERIFY(store->GetUsers(GK_USERS_ALL_LEVELS).isEmpty());
    QVERIFY(store->GetUsers(5).isEmpty());
    QString error;
    // The optional error argument receives SQLite's message.
    QVERIFY(!store->DeleteUser(QStringLiteral("root"), &error));
    QVERIFY2(error.contains(QStringLiteral("no such table")), qPrintable(error));
    error.clear();
    QVERIFY(!store->SaveUser(QStringLiteral("root"), QStringLiteral("secret"), 10, &error));
    QVERIFY2(error.contains(QStringLiteral("no such table")), qPrintable(error));
    int level = kUntouched;
    QVERIFY(!store->CheckPassword(QStringLiteral("root"), QStringLiteral("secret"), level));
    QCOMPARE(level, kUntouched);
}

void tst_QGkUsersManager::settings_data()
{
    QTest::addColumn<QJsonObject>("user");
    QTest::addColumn<QString>("connectionPassword");
    QTest::addColumn<QString>("newUserPassword");

    const QString defaultConnection = QString::fromLatin1(GK_USERS_DB_DEFAULT_PASSWORD);
    const QString defaultNewUser = QString::fromLatin1(GK_USERS_DEFAULT_NEW_USER_PASSWORD);
    const QString dbKey = QString::fromLatin1(GK_USERS_KEY_DB_PASSWORD);
    const QString newUserKey = QString::fromLatin1(GK_USERS_KEY_NEW_USER_PASSWORD);

    QTest::newRow("no settings") << QJsonObject() << defaultConnection << defaultNewUser;
    // Keys the store does not read leave both passwords at their defaults.
    QTest::newRow("other keys only")
        << QJsonObject{ { "i18n", "zh_CN.qm" }, { "main_dll", "viVuvo" } } << defaultConnection
        << defaultNewUser;
    QTest::newRow("both set") << QJsonObject{ { dbKey, "db pass" }, { newUserKey, "start123" } }
                              << "db pass" << "start123";
    // Values that are not strings, and empty strings below, are ignored and the defaults kept.
    QTest::newRow("not strings") << QJsonObject{ { dbKey, 42 }, { newUserKey, true } }
                                 << defaultConnection << defaultNewUser;
    QTest::newRow("empty strings") << QJsonObject{ { dbKey, "" }, { newUserKey, "" } }
                                   << defaultConnection << defaultNewUser;
}

void tst_QGkUsersManager::settings()
{
    QFETCH(QJsonObject, user);
    QFETCH(QString, connectionPassword);
    QFETCH(QString, newUserPassword);

    QGkUsersManager store(m_folder);
    // Before ApplyUserSettings both passwords hold their compiled-in defaults.
    QCOMPARE(store.password(), QString::fromLatin1(GK_USERS_DB_DEFAULT_PASSWORD));
    QCOMPARE(store.NewUserPassword(), QString::fromLatin1(GK_USERS_DEFAULT_NEW_USER_PASSWORD));

    store.ApplyUserSettings(user);
    QCOMPARE(store.password(), connectionPassword);
    QCOMPARE(store.NewUserPassword(), newUserPassword);
    QCOMPARE(store.userName(), QStringLiteral("user"));

    // SQLite ignores the connection password: the file stays readable.
    QVERIFY(store.Open());
    // An account saved with the configured new-user password logs in with it.
    QVERIFY(store.SaveUser(QStringLiteral("op"), store.NewUserPassword(), 1));
    int level = 0;
    QVERIFY(store.CheckPassword(QStringLiteral("op"), newUserPassword, level));
}

void tst_QGkUsersManager::databaseObjects()
{
    QGkUsersManager store(m_folder);
    QCOMPARE(store.driverName(), QStringLiteral("QSQLITE"));
    // The store's file name is joined to the folder given to its constructor.
    QCOMPARE(store.databaseName(), m_folder + QStringLiteral("users.db"));

    QLogToSqlite log;
    QCOMPARE(log.driverName(), QStringLiteral("QSQLITE"));
    // The log database has a relative name, so it lives in the current folder, with no user name
    // or password.
    QCOMPARE(log.databaseName(), QStringLiteral("shell_log.db"));
    QVERIFY(log.userName().isEmpty());
    QVERIFY(log.password().isEmpty());

    // Each object is a connection of its own, not one of Qt's named ones.
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    QVERIFY(store.Open());
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_QGkUsersManager)
#include "tst_qgkusersmanager.moc"

/*
 * Runs the user tool as a separate process in a fresh temporary folder, passing the password on
 * standard input. It then opens the users store in that folder with QGkUsersManager to see what
 * was written. The tests cover creating and updating a user, refusals that must leave no usable
 * account, a store password taken from a config file, and --if-no-admin. init runs before every
 * test function and every data row, so each one starts from an empty folder.
 */
#include "qgkusersmanager.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_GkUser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void createsAndUpdates();
    void refuses_data();
    void refuses();
    void usesConfiguredStorePassword();
    void keepsExistingAdministrator();

private:
    // Runs the tool in the temporary folder with input on standard input.
    int run(const QStringList& arguments, const QByteArray& input, QByteArray* output = nullptr);
    bool checks(const QString& id, const QString& password, int* level);

    QScopedPointer<QTemporaryDir> m_dir;
};

void tst_GkUser::init()
{
    // A new folder each time, so users and config files from one row never reach the next.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

int tst_GkUser::run(const QStringList& arguments, const QByteArray& input, QByteArray* output)
{
    QProcess tool;
    tool.setWorkingDirectory(m_dir->path());
    tool.start(QStringLiteral(GK_USER_TOOL), arguments);
    // -1 stands for start failures, timeouts and crashes, which no expected exit code uses.
    if (!tool.waitForStarted(5000))
        return -1;
    // Closing the write channel gives the tool end of input, which the "no input" row depends on.
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10000))
        return -1;
    if (output)
        *output = tool.readAllStandardOutput();
    // A crash yields -1, kept apart from the refusal codes 1 and 2.
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

bool tst_GkUser::checks(const QString& id, const QString& password, int* level)
{
    // Opens the store without a store password argument, unlike usesConfiguredStorePassword. False
    // if the store does not open or the id and password do not match.
    QGkUsersManager store(m_dir->path() + QLatin1Char('/'));
    return store.Open() && store.CheckPassword(id, password, *level);
}

void tst_GkUser::createsAndUpdates()
{
    // A store that others could read becomes the owner's alone once it holds
    // a digest.
    QFile store(m_dir->filePath("users.db"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.close();
    // The store starts readable by group and others, so the final check shows that the tool
    // narrowed it.
    QVERIFY(store.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    QByteArray output;
    QCOMPARE(run({"--level", "5", "admin"}, "first secret\n", &output), 0);
    QCOMPARE(output, QByteArray("created admin\n"));
    int level = 0;
    QVERIFY(checks("admin", "first secret", &level));
    QCOMPARE(level, 5);

    // A line end from another system is not part of the password, and the
    // level defaults to the shell's level of a user added without a choice.
    QCOMPARE(run({"admin"}, "second\r\n", &output), 0);
    QCOMPARE(output, QByteArray("updated admin\n"));
    QVERIFY(!checks("admin", "first secret", &level));
    QVERIFY(checks("admin", "second", &level));
    // The second run gives no --level, so the level drops from 5 to 1 rather than keeping the old
    // value.
    QCOMPARE(level, 1);
    // The ReadUser and WriteUser bits are masked out, so only the owner, group and other bits are
    // compared, and group and other must have lost read.
    QCOMPARE(store.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
}

void tst_GkUser::refuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");

    // Exit code 1 marks a bad or missing password, and 2 marks bad arguments, folders or configs.
    QTest::newRow("empty password") << QStringList{"admin"} << QByteArray("\n") << 1;
    QTest::newRow("no input") << QStringList{"admin"} << QByteArray() << 1;
    // A password given as an option is refused even when standard input holds a valid one.
    QTest::newRow("password on the command line")
        << QStringList{"--password", "secret", "admin"} << QByteArray("secret\n") << 1;
    QTest::newRow("no id") << QStringList() << QByteArray("secret\n") << 2;
    QTest::newRow("two ids") << QStringList{"a", "b"} << QByteArray("secret\n") << 2;
    QTest::newRow("level not a number") << QStringList{"--level", "x", "admin"} << QByteArray("s\n") << 2;
    QTest::newRow("level out of range") << QStringList{"--level", "10", "admin"} << QByteArray("s\n") << 2;
    // Relative paths resolve against the temporary folder, which is the tool's working directory.
    QTest::newRow("missing folder") << QStringList{"--folder", "nowhere", "admin"} << QByteArray("s\n") << 2;
    QTest::newRow("missing config") << QStringList{"--config", "none.json", "admin"} << QByteArray("s\n") << 2;
    QTest::newRow("config not JSON") << QStringList{"--config", "broken.json", "admin"} << QByteArray("s\n") << 2;
    QTest::newRow("config not a JSON object")
        << QStringList{"--config", "array.json", "admin"} << QByteArray("s\n") << 2;
    QTest::newRow("the name of nobody") << QStringList{"nouser"} << QByteArray("secret\n") << 2;
}

void tst_GkUser::refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);

    // Both configs are written for every row and only read where a row names them: broken.json is
    // cut off mid-object, and array.json is valid JSON but not an object.
    for (const auto& [name, content] : {std::make_pair("broken.json", "{\"user\": {\"users_db_password\": "),
                                        std::make_pair("array.json", "[{\"user\": {}}]")}) {
        QFile config(m_dir->filePath(name));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(content);
    }
    QCOMPARE(run(arguments, input), exitCode);
    int level = 0;
    // After any refusal, neither id may check with any of the passwords tried.
    QVERIFY(!checks("admin", "secret", &level));
    QVERIFY(!checks("admin", "", &level));
    QVERIFY(!checks("nouser", "secret", &level));
}

void tst_GkUser::usesConfiguredStorePassword()
{
    QFile config(m_dir->filePath("app.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(R"({"user": {"users_db_password": "elsewhere"}})");
    config.close();
    QVERIFY(QDir(m_dir->path()).mkdir("data"));

    QCOMPARE(run({"--folder", "data", "--config", "app.json", "--level", "9", "root"}, "pw\n"), 0);
    // Opens the store in the data subfolder that --folder named, with the store password from
    // app.json.
    QGkUsersManager store(m_dir->filePath("data/"), QStringLiteral("elsewhere"));
    int level = 0;
    QVERIFY(store.Open());
    QVERIFY(store.CheckPassword("root", "pw", level));
    QCOMPARE(level, 9);
}

void tst_GkUser::keepsExistingAdministrator()
{
    QByteArray output;
    // An operator is no administrator.
    QCOMPARE(run({"--level", "3", "clerk"}, "c\n"), 0);
    QCOMPARE(run({"--if-no-admin", "--level", "5", "admin"}, "first\n", &output), 0);
    QCOMPARE(output, QByteArray("created admin\n"));
    // Nothing is read or changed once one exists.
    QCOMPARE(run({"--if-no-admin", "--level", "5", "admin"}, "second\n", &output), 0);
    QCOMPARE(output, QByteArray("an administrator exists\n"));
    int level = 0;
    QVERIFY(checks("admin", "first", &level));
    QCOMPARE(level, 5);
}

QTEST_GUILESS_MAIN(tst_GkUser)
#include "tst_gkuser.moc"

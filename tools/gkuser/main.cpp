// gkuser: creates or updates one account in the shell's user store.
//
//   gkuser [--folder DIR] [--config FILE] [--level N] [--if-no-admin] <id>
//
// The store is DIR/users.db (DIR defaults to the current folder), opened with
// the passwords of the "user" object of the application JSON file FILE when
// one is given. The shell itself never creates an account and only an
// administrator can add one, so a new installation gets its first
// administrator from this tool (level 5 and above is an administrator).
// With --if-no-admin it changes nothing, and asks for nothing, when the store
// already holds an administrator.
//
// The password never comes from the command line, where other users could
// read it: from a terminal it is asked twice without echo, otherwise the
// first line of standard input is taken.

#include "qgkusersmanager.h"
#include "qgkuserscontrol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

const int kExitOk = 0;
const int kExitFailed = 1;
const int kExitUsage = 2;

// One line from the stream, without its line end; false at end of input.
bool readLine(FILE* stream, QByteArray* line)
{
    line->clear();
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n')
        line->append(char(c));
    if (c == EOF && line->isEmpty())
        return false;
    if (line->endsWith('\r'))
        line->chop(1);
    return true;
}

// Asks on the terminal with echo off.
bool askOnTerminal(FILE* tty, const char* prompt, QByteArray* answer)
{
    std::fputs(prompt, tty);
    std::fflush(tty);
    termios saved {};
    const bool haveTerminal = tcgetattr(fileno(tty), &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fileno(tty), TCSAFLUSH, &quiet);
    }
    const bool read = readLine(tty, answer);
    if (haveTerminal)
        tcsetattr(fileno(tty), TCSAFLUSH, &saved);
    std::fputs("\n", tty);
    return read;
}

bool readPassword(QString* password, QString* error)
{
    QByteArray first;
    if (!isatty(STDIN_FILENO)) {
        if (!readLine(stdin, &first)) {
            *error = QStringLiteral("no password on standard input");
            return false;
        }
    } else {
        FILE* tty = std::fopen("/dev/tty", "r+");
        if (!tty) {
            *error = QStringLiteral("cannot open the terminal");
            return false;
        }
        QByteArray second;
        const bool read = askOnTerminal(tty, "Password: ", &first)
            && askOnTerminal(tty, "Password again: ", &second);
        std::fclose(tty);
        if (!read || first != second) {
            *error = QStringLiteral("the passwords differ");
            return false;
        }
    }
    *password = QString::fromUtf8(first);
    if (password->isEmpty()) {
        *error = QStringLiteral("the password is empty");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gkuser"));
    QTextStream err(stderr);
    QTextStream out(stdout);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates or updates an account in the shell's users.db. The password is asked on the "
        "terminal, or read as the first line of standard input."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("id"), QStringLiteral("Login name."));
    const QCommandLineOption folderOption(QStringLiteral("folder"),
                                          QStringLiteral("Folder of users.db (default: current)."),
                                          QStringLiteral("dir"), QStringLiteral("."));
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Application JSON file whose \"user\" object holds the store's passwords."),
        QStringLiteral("file"));
    const QCommandLineOption levelOption(
        QStringLiteral("level"),
        QStringLiteral("User level, 1 to 9; 5 and above is an administrator (default: 1)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption ifNoAdminOption(
        QStringLiteral("if-no-admin"),
        QStringLiteral("Do nothing when the store already holds an administrator."));
    parser.addOptions({folderOption, configOption, levelOption, ifNoAdminOption});
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 || positional.first().isEmpty()) {
        err << "gkuser: give one login name\n";
        return kExitUsage;
    }
    const QString id = positional.first();
    // The name that stands for nobody logged in names no account.
    if (id == QLatin1String(GK_USERS_NOBODY)) {
        err << "gkuser: \"" << id << "\" stands for nobody logged in and cannot be an account\n";
        return kExitUsage;
    }
    bool levelOk = false;
    const int level = parser.value(levelOption).toInt(&levelOk);
    if (!levelOk || level < 1 || level > 9) {
        err << "gkuser: the level is a number from 1 to 9\n";
        return kExitUsage;
    }
    const QDir folder(parser.value(folderOption));
    if (!folder.exists()) {
        err << "gkuser: no folder " << folder.path() << '\n';
        return kExitUsage;
    }
    QJsonObject userSettings;
    if (parser.isSet(configOption)) {
        const QString config = parser.value(configOption);
        if (!QFile::exists(config)) {
            err << "gkuser: no file " << config << '\n';
            return kExitUsage;
        }
        // Defaults in place of a broken file would open the store with the
        // wrong password, or create a new one beside the real users.
        QFile file(config);
        QJsonParseError parsed {};
        const QJsonDocument document = file.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(file.readAll(), &parsed)
            : QJsonDocument();
        if (!document.isObject()) {
            err << "gkuser: " << config << " is not a JSON object"
                << (parsed.error != QJsonParseError::NoError ? ": " + parsed.errorString() : QString())
                << '\n';
            return kExitUsage;
        }
        userSettings = document.object().value(QLatin1String("user")).toObject();
    }

    QGkUsersManager store(folder.absolutePath() + QLatin1Char('/'));
    store.ApplyUserSettings(userSettings);
    if (!store.Open()) {
        err << "gkuser: cannot open " << folder.absoluteFilePath(QLatin1String(GK_USERS_DB_FILE_NAME))
            << '\n';
        return kExitFailed;
    }
    if (parser.isSet(ifNoAdminOption) && !store.GetUsers(GK_USERS_LEVEL_ADMIN).isEmpty()) {
        out << "an administrator exists\n";
        return kExitOk;
    }

    QString password;
    QString error;
    if (!readPassword(&password, &error)) {
        err << "gkuser: " << error << '\n';
        return kExitFailed;
    }
    const bool existed = store.GetUsers(GK_USERS_ALL_LEVELS).contains(id);
    if (!store.SaveUser(id, password, level)) {
        err << "gkuser: cannot save " << id << '\n';
        return kExitFailed;
    }
    out << (existed ? "updated " : "created ") << id << '\n';
    return kExitOk;
}

// gkcontroller: drives a running shell through its controller link.
//
//   gkcontroller [name] [--quit] [--send JSON]... [--raw HEX]...
//
// Listens on the local server name (by default "raridar", the shell's
// application name) in the user's own runtime folder, where the shell's link
// connects, unless another controller already serves it, and prints what
// every connected shell sends. The --quit, --send and --raw options are sent
// to each shell as it connects, in the order given, in one write. Commands
// typed on standard input, one per line, go to the shells connected at that
// moment:
//
//   quit              ask the shell to quit ("cmd" 4)
//   send {"cmd":2}    send a message with this body
//   raw 4d58...       send these bytes as they are
//   drop              close the connections
//   exit              stop the controller

#include "qgkcontroller.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gkcontroller"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Controller for the shell's controller link. Commands on standard input: "
                       "quit, send <JSON object>, raw <hex>, drop, exit."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("name"),
                                 QStringLiteral("Local server name (default: raridar)."),
                                 QStringLiteral("[name]"));
    const QCommandLineOption quitOption(QStringLiteral("quit"),
                                        QStringLiteral("Ask each shell to quit when it connects."));
    const QCommandLineOption sendOption(QStringLiteral("send"),
                                        QStringLiteral("Send a message with this body to each shell "
                                                       "when it connects, e.g. {\"cmd\":2}."),
                                        QStringLiteral("json"));
    const QCommandLineOption rawOption(QStringLiteral("raw"),
                                       QStringLiteral("Send these bytes, given in hex, to each shell "
                                                      "when it connects."),
                                       QStringLiteral("hex"));
    parser.addOptions({quitOption, sendOption, rawOption});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        err << "gkcontroller: one server name at most\n";
        return 2;
    }
    const QString name = positional.isEmpty() ? QStringLiteral("raridar") : positional.first();

    // optionNames lists each occurrence in command-line order, which is the
    // order in which the frames go out.
    QByteArray greeting;
    QHash<QString, int> used;
    for (const QString& option : parser.optionNames()) {
        QString command;
        if (option == quitOption.names().first())
            command = QStringLiteral("quit");
        else if (option == sendOption.names().first())
            command = QStringLiteral("send ") + parser.values(option).at(used[option]++);
        else if (option == rawOption.names().first())
            command = QStringLiteral("raw ") + parser.values(option).at(used[option]++);
        else
            continue;
        QByteArray bytes;
        QString error;
        if (!QGkController::commandBytes(command, &bytes, &error)) {
            err << "gkcontroller: " << error << '\n';
            return 2;
        }
        greeting += bytes;
    }

    QGkController controller(out);
    controller.setGreeting(greeting);
    if (!controller.listen(name))
        return 1;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &controller, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // End of input: keep serving the shells that are connected.
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            QString error;
            if (!line.isEmpty() && !controller.runCommand(line, &error)) {
                out << "error: " << error << '\n';
                out.flush();
            }
        }
    });

    return app.exec();
}

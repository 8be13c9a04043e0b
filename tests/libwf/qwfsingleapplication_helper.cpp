// A program start for the single-instance tests, run as its own process.
//
//   qwfsingleapplication_helper [--id ID] [--send TEXT | --send-file PATH] [--timeout MS]
//                               [--time-send yes]
//
// Prints "first" or "second" on a line of its own. A second start that was
// given a message sends it and prints "delivered" or "not delivered", then,
// with --time-send, "sent in <ms>": how long the sending took, without the
// process's own start-up; then exits. A first start stays up, prints "message:" followed by the
// percent-encoded text of each message it receives, and quits on "quit".
// Without --id the identity is the executable's own path.

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <memory>

#include "qwfsingleapplication.h"

namespace {

void PrintLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QString id;
    QByteArray message;
    QString messageFile;
    bool send = false;
    int timeout = 5000;
    bool timeSend = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* option = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(option, "--id")) {
            id = QString::fromLatin1(value);
        } else if (!std::strcmp(option, "--send")) {
            message = value;
            send = true;
        } else if (!std::strcmp(option, "--send-file")) {
            messageFile = QString::fromLocal8Bit(value);
            send = true;
        } else if (!std::strcmp(option, "--timeout")) {
            timeout = std::atoi(value);
        } else if (!std::strcmp(option, "--time-send")) {
            timeSend = true;
        }
    }

    std::unique_ptr<QWfSingleApplication> app = id.isEmpty()
        ? std::make_unique<QWfSingleApplication>(argc, argv)
        : std::make_unique<QWfSingleApplication>(id, argc, argv);

    if (app->isRunning()) {
        PrintLine("second");
        if (send) {
            if (!messageFile.isEmpty()) {
                QFile file(messageFile);
                if (!file.open(QIODevice::ReadOnly))
                    return 3;
                message = file.readAll();
            }
            QElapsedTimer sending;
            sending.start();
            const bool delivered = app->sendMessage(QString::fromUtf8(message), timeout);
            const qint64 sentMs = sending.elapsed();
            PrintLine(delivered ? "delivered" : "not delivered");
            if (timeSend)
                PrintLine("sent in " + QByteArray::number(sentMs));
        }
        return 0;
    }

    PrintLine("first");
    QObject::connect(app.get(), &QWfSingleApplication::messageReceived, app.get(),
                     [&app](const QString& text) {
                         PrintLine("message:" + text.toUtf8().toPercentEncoding());
                         if (text == QLatin1String("quit"))
                             app->quit();
                     });
    return app->exec();
}

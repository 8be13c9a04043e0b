/*
 * Checks, before Qt starts, whether the X11 display it would use can be reached, reading the
 * platform and the display from the arguments or else the environment. optionValue finds an
 * option's value, and connectionError turns an xcb failure code into the reason that
 * displayFailure returns.
 */
#include "gkdisplay.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <xcb/xcb.h>

namespace {

constexpr char kX11Platform[] = "xcb";

// Qt's own reading of its arguments takes "-name" and "--name" alike.
QByteArray optionValue(int argc, char* argv[], const char* option)
{
    // Keeping i + 1 below argc keeps the value's index in range: an option given as the last
    // argument has no value and is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        QByteArray arg(argv[i]);
        // Dropping one dash makes "--display" match "-display".
        if (arg.startsWith("--"))
            arg.remove(0, 1);
        if (arg == QByteArray("-") + option)
            return QByteArray(argv[i + 1]);
    }
    return QByteArray();
}

const char* connectionError(int error)
{
    switch (error) {
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "not a display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    default:
        return "no X server answers there, or it refused the connection";
    }
}

} // namespace

QString displayFailure(int argc, char* argv[])
{
    QByteArray platform = optionValue(argc, argv, "platform");
    if (platform.isNull())
        platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty())
        platform = kX11Platform;
    // "xcb:option=value" passes options to the plug-in.
    if (platform.contains(';') || platform.split(':').first().toLower() != kX11Platform)
        return QString();

    QByteArray display = optionValue(argc, argv, "display");
    if (display.isNull())
        display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        return QStringLiteral("there is no display to show the windows on: DISPLAY is not set (start the "
                              "shell on a display, or on a virtual one such as Xvfb)");
    }
    // xcb_connect returns a connection object even when it fails, so the error is read from that
    // object and it is disconnected either way.
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error == 0)
        return QString();
    return QStringLiteral("the display \"%1\" cannot be reached: %2")
        .arg(QString::fromLocal8Bit(display), QLatin1String(connectionError(error)));
}

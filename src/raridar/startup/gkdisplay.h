#pragma once

#include <QString>

// The display the shell's windows go to, tried before Qt starts on it. Qt's
// X11 platform plug-in, finding no display, aborts the process from the
// application's constructor: no line in the log, a crash dump at every try.
//
// The platform is the one Qt loads: "-platform <name>" on the command line,
// else QT_QPA_PLATFORM, else Qt's default, "xcb". Only for "xcb" alone is
// the display tried (a list such as "xcb;offscreen" falls back by itself,
// and the other platforms need no X server): the display that "-display
// <name>" names, else DISPLAY.
//
// Returns a null string when the display answers or none is needed;
// otherwise why the shell cannot start, naming the display.
QString displayFailure(int argc, char* argv[]);

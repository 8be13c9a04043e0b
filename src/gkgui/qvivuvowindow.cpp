/*
 * Defines the constructor of the shell's own main-window class.
 */
#include "qvivuvowindow.h"

QViVuvoWindow::QViVuvoWindow(QWidget* parent)
    : QMainWindow(parent)
{
}

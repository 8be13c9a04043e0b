#pragma once

#include <QMainWindow>

// Main window class of the loaded forms. It reports nothing and adds nothing
// to QMainWindow; it exists so that a form's main window carries the shell's
// own class name.
class QViVuvoWindow : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(QViVuvoWindow)

public:
    explicit QViVuvoWindow(QWidget* parent = nullptr);
};

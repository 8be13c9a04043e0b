#pragma once

#include <QToolButton>

// Tool button of the loaded forms; reports every click, with the button's checked
// state, to the global filter's ButtonClicked hook.
class QGkToolButton : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkToolButton)

public:
    explicit QGkToolButton(QWidget* parent = nullptr);

private slots:
    void OnClicked(bool checked = false);
};

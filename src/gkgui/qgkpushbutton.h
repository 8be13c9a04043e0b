#pragma once

#include <QPushButton>

// Push button of the loaded forms; reports every click, with the button's checked
// state, to the global filter's ButtonClicked hook.
class QGkPushButton : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkPushButton)

public:
    explicit QGkPushButton(QWidget* parent = nullptr);

private slots:
    void OnClicked(bool checked = false);
};

#pragma once

#include <QRadioButton>

// Radio button of the loaded forms; reports each change of its checked state
// to ButtonToggled and each click to ButtonClicked. A click that checks it
// therefore reports both, while the button of its group that it unchecks
// reports ButtonToggled only.
class QGkRadioButton : public QRadioButton
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkRadioButton)

public:
    explicit QGkRadioButton(QWidget* parent = nullptr);

private slots:
    void OnToggled(bool bchecked);
    void OnClicked(bool bchecked);
};

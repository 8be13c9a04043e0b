#pragma once

#include <QCheckBox>

// Check box of the loaded forms; reports every change of its check state
// (Qt::CheckState as int) to the global filter's CheckStateChanged hook.
class QGkCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkCheckBox)

public:
    explicit QGkCheckBox(QWidget* parent = nullptr);

private slots:
    void OnStateChanged(int nState);
};

#pragma once

#include <QComboBox>

// Combo box of the loaded forms; reports every change of its current index
// to the global filter's ComboBoxIndexChanged hook.
class QGkComboBox : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkComboBox)

public:
    explicit QGkComboBox(QWidget* parent = nullptr);

private slots:
    void onSetCurrentIndex(int index);
};

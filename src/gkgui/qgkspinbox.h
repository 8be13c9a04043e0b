#pragma once

#include <QSpinBox>

// Integer spin box of the loaded forms; reports every value change to the global
// filter twice, as a number and as the displayed text, in Qt's signal order.
class QGkSpinBox : public QSpinBox
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkSpinBox)

public:
    explicit QGkSpinBox(QWidget* parent = nullptr);

private slots:
    void OnValueChanged(int i);
    void OnValueChanged(const QString& text);
};

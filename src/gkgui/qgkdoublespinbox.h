#pragma once

#include <QDoubleSpinBox>

// Decimal spin box of the loaded forms; reports every value change to the global
// filter twice, as a number and as the displayed text, in Qt's signal order.
class QGkDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkDoubleSpinBox)

public:
    explicit QGkDoubleSpinBox(QWidget* parent = nullptr);

private slots:
    void OnValueChanged(double v);
    void OnValueChanged(const QString& text);
};

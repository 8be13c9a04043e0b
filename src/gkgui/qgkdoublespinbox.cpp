#include "qgkdoublespinbox.h"

#include "qgkfilter.h"

QGkDoubleSpinBox::QGkDoubleSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged),
            this, qOverload<double>(&QGkDoubleSpinBox::OnValueChanged));
    // The text overload is deprecated in favour of textChanged, but it is the
    // signal whose emissions the filter's text hook mirrors.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    connect(this, qOverload<const QString&>(&QDoubleSpinBox::valueChanged),
            this, qOverload<const QString&>(&QGkDoubleSpinBox::OnValueChanged));
QT_WARNING_POP
}

void QGkDoubleSpinBox::OnValueChanged(double v)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ValueChanged(this, v);
}

void QGkDoubleSpinBox::OnValueChanged(const QString& text)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ValueChanged(this, text);
}

#include "qgkspinbox.h"

#include "qgkfilter.h"

QGkSpinBox::QGkSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    connect(this, qOverload<int>(&QSpinBox::valueChanged),
            this, qOverload<int>(&QGkSpinBox::OnValueChanged));
    // The text overload is deprecated in favour of textChanged, but it is the
    // signal whose emissions the filter's text hook mirrors.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    connect(this, qOverload<const QString&>(&QSpinBox::valueChanged),
            this, qOverload<const QString&>(&QGkSpinBox::OnValueChanged));
QT_WARNING_POP
}

void QGkSpinBox::OnValueChanged(int i)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ValueChanged(this, i);
}

void QGkSpinBox::OnValueChanged(const QString& text)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ValueChanged(this, text);
}

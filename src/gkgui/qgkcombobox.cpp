/*
 * Hands each new current index, from the int overload of currentIndexChanged, to the global filter
 * while one exists.
 */
#include "qgkcombobox.h"

#include "qgkfilter.h"

QGkComboBox::QGkComboBox(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged),
            this, &QGkComboBox::onSetCurrentIndex);
}

void QGkComboBox::onSetCurrentIndex(int index)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ComboBoxIndexChanged(this, index);
}

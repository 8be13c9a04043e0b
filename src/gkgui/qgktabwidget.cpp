/*
 * Passes each change of the current tab index to the filter's CurrentIndexChanged hook when a
 * filter is set.
 */
#include "qgktabwidget.h"

#include "qgkfilter.h"

QGkTabWidget::QGkTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, &QGkTabWidget::OnCurrentChanged);
}

void QGkTabWidget::OnCurrentChanged(int index)
{
    if (QGkFilter* filter = g_pFilter)
        filter->CurrentIndexChanged(this, index);
}

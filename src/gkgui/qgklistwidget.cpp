/*
 * Passes each change of the current row, with the list itself, to the filter's CurrentIndexChanged
 * hook when a filter is set.
 */
#include "qgklistwidget.h"

#include "qgkfilter.h"

QGkListWidget::QGkListWidget(QWidget* parent)
    : QListWidget(parent)
{
    connect(this, &QListWidget::currentRowChanged, this, &QGkListWidget::onCurrentRowChanged);
}

void QGkListWidget::onCurrentRowChanged(int index)
{
    if (QGkFilter* filter = g_pFilter)
        filter->CurrentIndexChanged(this, index);
}

void QGkListWidget::onItemSelectionChanged()
{
}

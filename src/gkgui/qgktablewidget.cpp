/*
 * Passes each change of the table's item selection, with the table itself, to the filter's
 * ItemSelectionChanged hook when a filter is set.
 */
#include "qgktablewidget.h"

#include "qgkfilter.h"

QGkTableWidget::QGkTableWidget(QWidget* parent)
    : QTableWidget(parent)
{
    connect(this, &QTableWidget::itemSelectionChanged, this, &QGkTableWidget::onItemSelectionChanged);
}

void QGkTableWidget::onItemSelectionChanged()
{
    if (QGkFilter* filter = g_pFilter)
        filter->ItemSelectionChanged(this);
}

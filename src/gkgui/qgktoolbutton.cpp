/*
 * Passes each click and its checked state to the filter's ButtonClicked hook when a filter is set.
 */
#include "qgktoolbutton.h"

#include "qgkfilter.h"

QGkToolButton::QGkToolButton(QWidget* parent)
    : QToolButton(parent)
{
    connect(this, &QToolButton::clicked, this, &QGkToolButton::OnClicked);
}

void QGkToolButton::OnClicked(bool checked)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ButtonClicked(this, checked);
}

/*
 * Passes each click and its checked state to the filter's ButtonClicked hook when a filter is set.
 */
#include "qgkpushbutton.h"

#include "qgkfilter.h"

QGkPushButton::QGkPushButton(QWidget* parent)
    : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, &QGkPushButton::OnClicked);
}

void QGkPushButton::OnClicked(bool checked)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ButtonClicked(this, checked);
}

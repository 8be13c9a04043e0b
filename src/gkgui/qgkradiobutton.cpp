/*
 * Sends each toggle to the filter's ButtonToggled hook and each click to ButtonClicked, both with
 * the checked state, whenever a filter is set.
 */
#include "qgkradiobutton.h"

#include "qgkfilter.h"

QGkRadioButton::QGkRadioButton(QWidget* parent)
    : QRadioButton(parent)
{
    connect(this, &QRadioButton::toggled, this, &QGkRadioButton::OnToggled);
    connect(this, &QRadioButton::clicked, this, &QGkRadioButton::OnClicked);
}

void QGkRadioButton::OnToggled(bool bchecked)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ButtonToggled(this, bchecked);
}

void QGkRadioButton::OnClicked(bool bchecked)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ButtonClicked(this, bchecked);
}

/*
 * Forwards each check-state change to the global filter's hook, doing nothing while no filter
 * exists.
 */
#include "qgkcheckbox.h"

#include "qgkfilter.h"

QGkCheckBox::QGkCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
    connect(this, &QCheckBox::stateChanged, this, &QGkCheckBox::OnStateChanged);
}

void QGkCheckBox::OnStateChanged(int nState)
{
    if (QGkFilter* filter = g_pFilter)
        filter->CheckStateChanged(this, nState);
}

/*
 * Sends each trigger of a form's action, with its checked state, to the global filter's
 * ActionTriggered hook.
 */
#include "qgkaction.h"

#include "qgkfilter.h"

QGkAction::QGkAction(QObject* parent)
    : QAction(parent)
{
    connect(this, &QAction::triggered, this, &QGkAction::OnTriggered);
}

void QGkAction::OnTriggered(bool bChecked)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ActionTriggered(this, bChecked);
}

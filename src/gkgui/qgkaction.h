#pragma once

#include <QAction>

// The action that the form loader creates for every action of a form; it
// reports each trigger to the global filter's ActionTriggered hook.
class QGkAction : public QAction
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkAction)

public:
    explicit QGkAction(QObject* parent = nullptr);

private slots:
    void OnTriggered(bool bChecked);
};

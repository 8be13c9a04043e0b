#pragma once

#include <QTabWidget>

// Tab widget of the loaded forms; reports every change of its current page
// to the global filter's CurrentIndexChanged hook.
class QGkTabWidget : public QTabWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkTabWidget)

public:
    explicit QGkTabWidget(QWidget* parent = nullptr);

private slots:
    void OnCurrentChanged(int index);
};

#pragma once

#include <QTableWidget>

// Table widget of the loaded forms; reports every change of its item
// selection to the global filter's ItemSelectionChanged hook.
class QGkTableWidget : public QTableWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkTableWidget)

public:
    explicit QGkTableWidget(QWidget* parent = nullptr);

private slots:
    void onItemSelectionChanged();
};

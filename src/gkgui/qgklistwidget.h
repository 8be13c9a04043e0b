#pragma once

#include <QListWidget>

// List widget of the loaded forms; reports changes of its current row to the
// global filter's CurrentIndexChanged hook. Changes of the item selection
// that leave the current row alone are deliberately not reported:
// onItemSelectionChanged is kept, empty and unconnected.
class QGkListWidget : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkListWidget)

public:
    explicit QGkListWidget(QWidget* parent = nullptr);

private slots:
    void onCurrentRowChanged(int index);
    void onItemSelectionChanged();
};

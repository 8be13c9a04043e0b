#pragma once

#include <qcustomplot.h>

// Plotting widget of the loaded forms. It reports nothing and the shell puts
// no data into it; it exists so that a form's plot carries the shell's own
// class name.
class QGkCustomPlot : public QCustomPlot
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkCustomPlot)

public:
    explicit QGkCustomPlot(QWidget* parent = nullptr);
};

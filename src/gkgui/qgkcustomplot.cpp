/*
 * Adds nothing to QCustomPlot beyond passing the parent through.
 */
#include "qgkcustomplot.h"

QGkCustomPlot::QGkCustomPlot(QWidget* parent)
    : QCustomPlot(parent)
{
}

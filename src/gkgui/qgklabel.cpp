/*
 * A plain QLabel subclass whose constructor and destructor add nothing.
 */
#include "qgklabel.h"

QGkLabel::QGkLabel(QWidget* parent)
    : QLabel(parent)
{
}

QGkLabel::~QGkLabel() = default;

/*
 * A plain QFrame subclass whose constructor and destructor add nothing.
 */
#include "qgkpicture.h"

QGkPicture::QGkPicture(QWidget* parent)
    : QFrame(parent)
{
}

QGkPicture::~QGkPicture() = default;

#include "gkzoomimage.h"

#include "gkproperties.h"

#include <QPainter>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cmath>

void DrawZoomImage(QWidget* widget)
{
    if (!widget)
        return;
    const QImage image = GetImageProperty(GK_PROP_QIMAGE_FOR_ZOOM, widget);
    if (image.isNull())
        return;
    float scale = GetFloatProperty(GK_PROP_FLOAT_SCALE_FOR_ZOOM, widget, 1.0f);
    // A side longer than an image can be would not even convert to int.
    const float longestSide = float(qMax(image.width(), image.height())) * scale;
    if (longestSide > float(GK_EXE_ZOOM_MAX_SIDE))
        scale = 1.0f;
    const int width = int(float(image.width()) * scale);
    if (width <= 0)
        return;
    const QImage shown = width == image.width() ? image : image.scaledToWidth(width, Qt::SmoothTransformation);
    // Too large to allocate: leave the widget as it is rather than at 0x0.
    if (shown.isNull())
        return;
    widget->setFixedSize(shown.width(), shown.height());
    QPainter painter(widget);
    painter.drawImage(0, 0, shown);
}

void LoadZoomImage(QWidget* widget)
{
    if (widget->property(GK_PROP_QIMAGE_FOR_ZOOM).canConvert<QImage>())
        return;
    // No file named: nothing to read, and no warning of Qt's about it.
    const QString file = GetStringProperty(GK_PROP_STRING_FOR_ZOOM, widget);
    if (file.isEmpty())
        return;
    const QImage image(file);
    if (!image.isNull())
        widget->setProperty(GK_PROP_QIMAGE_FOR_ZOOM, image);
}

float GetFloatProperty(const char* name, QObject* object, float defaultValue)
{
    const QVariant value = object->property(name);
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    const float number = value.toFloat(&ok);
    return ok && std::isfinite(number) ? number : defaultValue;
}

QImage GetImageProperty(const char* name, QObject* object)
{
    const QVariant value = object->property(name);
    if (!value.isValid() || !value.canConvert<QImage>())
        return QImage();
    return value.value<QImage>();
}

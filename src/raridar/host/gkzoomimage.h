#pragma once

#include <QImage>

class QObject;
class QWidget;

// The zoom image: the one widget the shell paints itself, a widget named
// "gk_global_widget_zoom_image" that shows the image held in its
// "gk_prop_qimage_for_zoom" at the scale held in its
// "gk_prop_float_scale_for_zoom". The plug-in host paints it on every paint
// event of the widget and loads it when the widget is shown; the plug-in may
// set or replace the image and the scale at any time.

// The longest side of an image Qt 5 can hold at 32 bits per pixel: a zoom
// scale that would make either side of the zoom image longer counts as one
// that does not convert.
constexpr int GK_EXE_ZOOM_MAX_SIDE = (2147483647 - 31) / 32;

// Paints the image of "gk_prop_qimage_for_zoom" at the scale of
// "gk_prop_float_scale_for_zoom" and fixes the widget to its size; leaves
// the widget alone when there is nothing to paint.
void DrawZoomImage(QWidget* widget);

// Loads "gk_prop_string_for_zoom" into "gk_prop_qimage_for_zoom" unless
// an image is there already; an image that does not load changes nothing.
void LoadZoomImage(QWidget* widget);

// The dynamic property as a float when it exists and converts to a finite
// number; otherwise the default.
float GetFloatProperty(const char* name, QObject* object, float defaultValue);
// The dynamic property as an image when it exists and converts to one;
// otherwise a null image.
QImage GetImageProperty(const char* name, QObject* object);

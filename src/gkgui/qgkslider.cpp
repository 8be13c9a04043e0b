/*
 * Forwards value changes and handle drags to the filter's ValueChanged and SliderMoved hooks when
 * a filter is set.
 */
#include "qgkslider.h"

#include "qgkfilter.h"

QGkSlider::QGkSlider(QWidget* parent)
    : QSlider(parent)
{
    connect(this, &QSlider::valueChanged, this, &QGkSlider::OnValueChanged);
    // sliderMoved fires only while the handle is held down.
    connect(this, &QSlider::sliderMoved, this, &QGkSlider::OnSliderMoved);
}

void QGkSlider::OnValueChanged(int value)
{
    if (QGkFilter* filter = g_pFilter)
        filter->ValueChanged(this, value);
}

void QGkSlider::OnSliderMoved(int value)
{
    if (QGkFilter* filter = g_pFilter)
        filter->SliderMoved(this, value);
}

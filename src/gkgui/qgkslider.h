#pragma once

#include <QSlider>

// Slider of the loaded forms; reports every value change to the global
// filter's ValueChanged (int) hook and, while the user drags the handle,
// each handle move to SliderMoved as well.
class QGkSlider : public QSlider
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkSlider)

public:
    explicit QGkSlider(QWidget* parent = nullptr);

private slots:
    void OnValueChanged(int value);
    void OnSliderMoved(int value);
};

#pragma once

#include <QLabel>

// The title of a camera tile. Its own class lets the plug-in tell camera
// titles from the form's ordinary labels.
class QGkLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkLabel)

public:
    explicit QGkLabel(QWidget* parent = nullptr);
    ~QGkLabel() override;
};

#pragma once

#include <QFrame>

// The picture area of a camera tile. The shell draws nothing into it: the
// application plug-in finds it by the camera key, which is its object name.
class QGkPicture : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkPicture)

public:
    explicit QGkPicture(QWidget* parent = nullptr);
    ~QGkPicture() override;
};

#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QJsonArray;
class QJsonObject;
class QRect;
class QGkLabel;
class QGkPicture;

// Object names of a tile's parts, followed by the camera key. The picture
// itself carries the bare key.
constexpr char GK_CAMERA_TILE_PREFIX[] = "QGkCamera_";
constexpr char GK_CAMERA_TITLE_PREFIX[] = "QGkCamera_titile_";

// Keys of one camera entry in a camera layout file.
constexpr char GK_CAMERA_SPACE[] = "space";
constexpr char GK_CAMERA_TITLE[] = "title";
constexpr char GK_CAMERA_TITLE_X[] = "title_x";
constexpr char GK_CAMERA_TITLE_Y[] = "title_y";
constexpr char GK_CAMERA_TITLE_W[] = "title_w";
constexpr char GK_CAMERA_TITLE_H[] = "title_h";
constexpr char GK_CAMERA_TITLE_RECT[] = "title_rect";
constexpr char GK_CAMERA_PIC_X[] = "pic_x";
constexpr char GK_CAMERA_PIC_Y[] = "pic_y";
constexpr char GK_CAMERA_PIC_W[] = "pic_w";
constexpr char GK_CAMERA_PIC_H[] = "pic_h";
constexpr char GK_CAMERA_PIC_RECT[] = "pic_rect";

// One tile of a camera grid: a picture area with a title label above it, both
// placed by the camera's entry in the layout file. The tile's fixed size
// covers both rectangles plus the entry's margin on every side.
class QGkCamera : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkCamera)

public:
    QGkCamera(const QString& key, const QJsonObject& cfg, QWidget* parent = nullptr);
    ~QGkCamera() override;

    void SetTitle(const QString& text);

private:
    // Guarded: a plug-in can find the label by name and delete it.
    QPointer<QGkLabel> m_pTitle;
    QGkPicture* m_pPicture = nullptr;
    QString m_strTitle;
};

// Reads [left, top, width, height] as integers into rect, replacing all of
// it; false, leaving rect alone, when the array has fewer than four elements.
bool ParseJsonRect(const QJsonArray& array, QRect& rect);

// Moves the right and bottom edges of rect out to those of cover where cover
// reaches further; the left and top edges never move.
void ExtendRectToCover(const QRect& cover, QRect& rect);

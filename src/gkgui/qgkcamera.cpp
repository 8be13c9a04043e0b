#include "qgkcamera.h"

#include "qgklabel.h"
#include "qgkpicture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRect>

namespace {

int IntField(const QJsonObject& cfg, const char* key)
{
    return cfg.value(QLatin1String(key)).toInt(0);
}

QRect RectFromFields(const QJsonObject& cfg, const char* x, const char* y, const char* w,
                     const char* h, const char* array)
{
    QRect rect(IntField(cfg, x), IntField(cfg, y), IntField(cfg, w), IntField(cfg, h));
    ParseJsonRect(cfg.value(QLatin1String(array)).toArray(), rect);
    return rect;
}

} // namespace

bool ParseJsonRect(const QJsonArray& array, QRect& rect)
{
    if (array.size() < 4)
        return false;
    rect.setLeft(array.at(0).toInt());
    rect.setTop(array.at(1).toInt());
    rect.setWidth(array.at(2).toInt());
    rect.setHeight(array.at(3).toInt());
    return true;
}

void ExtendRectToCover(const QRect& cover, QRect& rect)
{
    if (cover.right() > rect.right())
        rect.setRight(cover.right());
    if (cover.bottom() > rect.bottom())
        rect.setBottom(cover.bottom());
}

QGkCamera::QGkCamera(const QString& key, const QJsonObject& cfg, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QLatin1String(GK_CAMERA_TILE_PREFIX) + key);

    const int space = IntField(cfg, GK_CAMERA_SPACE);
    QRect titleRect = RectFromFields(cfg, GK_CAMERA_TITLE_X, GK_CAMERA_TITLE_Y, GK_CAMERA_TITLE_W,
                                     GK_CAMERA_TITLE_H, GK_CAMERA_TITLE_RECT);
    QRect picRect = RectFromFields(cfg, GK_CAMERA_PIC_X, GK_CAMERA_PIC_Y, GK_CAMERA_PIC_W,
                                   GK_CAMERA_PIC_H, GK_CAMERA_PIC_RECT);
    titleRect.translate(space, space);
    picRect.translate(space, space);

    m_pPicture = new QGkPicture(this);
    m_pPicture->setObjectName(key);
    m_pPicture->setGeometry(picRect);
    m_pPicture->show();

    // Created after the picture, so the title lies on top where they overlap.
    m_pTitle = new QGkLabel(this);
    m_pTitle->setObjectName(QLatin1String(GK_CAMERA_TITLE_PREFIX) + key);
    m_pTitle->setGeometry(titleRect);

    m_strTitle = cfg.value(QLatin1String(GK_CAMERA_TITLE)).toString();
    SetTitle(m_strTitle);

    // right() and bottom() are the inclusive edges (left + width - 1): the
    // margin on the far side is one pixel short of the near one, and existing
    // layout files are sized to that. An empty tile would come out at -1,
    // which Qt clamps with a warning; clamp it quietly instead.
    QRect bounds = picRect;
    ExtendRectToCover(titleRect, bounds);
    setFixedSize(qMax(0, bounds.right() + space), qMax(0, bounds.bottom() + space));
}

QGkCamera::~QGkCamera()
{
    delete m_pTitle;
    m_pTitle = nullptr;
}

void QGkCamera::SetTitle(const QString& text)
{
    if (m_pTitle)
        m_pTitle->setText(text);
}

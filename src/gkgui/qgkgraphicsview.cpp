/*
 * Builds a graphics view that owns a scene. A non-empty configuration entry names the scene and
 * sets its rectangle; an empty one leaves both at Qt's defaults.
 */
#include "qgkgraphicsview.h"

#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonObject>
#include <QRectF>

bool ParseJsonRectF(const QJsonArray& array, QRectF& rect)
{
    // Elements past the fourth are ignored, and an element that is not a number reads as 0.
    if (array.size() < 4)
        return false;
    rect.setLeft(array.at(0).toDouble());
    rect.setTop(array.at(1).toDouble());
    rect.setWidth(array.at(2).toDouble());
    rect.setHeight(array.at(3).toDouble());
    return true;
}

QGkGraphicsView::QGkGraphicsView(QWidget* parent, const QJsonObject& cfg)
    : QGraphicsView(parent)
    , m_pScene(new QGraphicsScene(this))
{
    // The scene is set before the empty check, so every view has one even without configuration.
    setScene(m_pScene);
    if (cfg.isEmpty())
        return;

    m_pScene->setObjectName(cfg.value(QLatin1String(GK_GRAPHICSVIEW_SCENE_NAME))
                                .toString(QLatin1String(GK_GRAPHICSVIEW_DEFAULT_SCENE_NAME)));
    QRectF rect;
    if (ParseJsonRectF(cfg.value(QLatin1String(GK_GRAPHICSVIEW_SCENE_RECT)).toArray(), rect))
        m_pScene->setSceneRect(rect);
}

QGkGraphicsView::~QGkGraphicsView() = default;

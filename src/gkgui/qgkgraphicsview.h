#pragma once

#include <QGraphicsView>

class QGraphicsScene;
class QJsonArray;
class QJsonObject;
class QRectF;

// Keys of a view's entry under "extend_graphicsviews", and the scene name
// used when the entry names none.
constexpr char GK_GRAPHICSVIEW_SCENE_NAME[] = "scene_name";
constexpr char GK_GRAPHICSVIEW_SCENE_RECT[] = "scene_rect";
constexpr char GK_GRAPHICSVIEW_DEFAULT_SCENE_NAME[] = "scene";

// A graphics view with a scene of its own, named and sized from the view's
// entry in the application configuration. The form loader builds it only for
// views that the configuration lists; the plug-in draws into the scene.
class QGkGraphicsView : public QGraphicsView
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkGraphicsView)

public:
    QGkGraphicsView(QWidget* parent, const QJsonObject& cfg);
    ~QGkGraphicsView() override;

private:
    QGraphicsScene* m_pScene = nullptr;
};

// Reads [x, y, width, height] as doubles into rect, replacing all of it;
// false, leaving rect alone, when the array has fewer than four elements.
bool ParseJsonRectF(const QJsonArray& array, QRectF& rect);

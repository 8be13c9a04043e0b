/*
 * Builds a scrollable grid of camera tiles. The constructor puts a container with a grid layout
 * inside the scroll area, then LoadCameras makes one tile per key of the cameras object, places it
 * in a grid cell and records it by key. A tile whose cell is too far out still becomes a child of
 * the container, but stays outside the layout.
 */
#include "qgkcameraeswindow.h"

#include "gkguilogging.h"
#include "qgkcamera.h"

#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QPoint>

bool ParseJsonPoint(const QJsonArray& array, QPoint& point)
{
    if (array.size() < 2)
        return false;
    point.setX(array.at(0).toInt());
    point.setY(array.at(1).toInt());
    return true;
}

QGkCameraesWindow::QGkCameraesWindow(const QString& name, const QJsonObject& cfg, QWidget* parent,
                                     const QString& layoutFile)
    : QScrollArea(parent)
    , m_pContainer(new QWidget(this))
    , m_pLayout(new QGridLayout(m_pContainer))
    , m_strLayoutFile(layoutFile)
{
    setObjectName(name);
    setWidget(m_pContainer);
    setWidgetResizable(true);
    LoadCameras(cfg);
}

QGkCameraesWindow::~QGkCameraesWindow() = default;

void QGkCameraesWindow::LoadCameras(const QJsonObject& cfg)
{
    const QJsonObject cameras = cfg.value(QLatin1String(GK_CAMERAES_KEY)).toObject();
    for (auto it = cameras.begin(); it != cameras.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        auto* camera = new QGkCamera(it.key(), entry, m_pContainer);

        QPoint cell;
        // A position array with at least two elements wins; otherwise pos_x and pos_y are read,
        // each defaulting to 0. For example, "position": [1] falls back to the separate fields.
        if (!ParseJsonPoint(entry.value(QLatin1String(GK_CAMERA_POSITION)).toArray(), cell)) {
            cell.setX(entry.value(QLatin1String(GK_CAMERA_POS_X)).toInt(0));
            cell.setY(entry.value(QLatin1String(GK_CAMERA_POS_Y)).toInt(0));
        }
        // Like a negative cell, which the grid itself refuses, the tile
        // stays unplaced at the container's corner.
        if (cell.x() > GK_CAMERAES_MAX_CELL || cell.y() > GK_CAMERAES_MAX_CELL) {
            qCWarning(lcGui, "QGkCameraesWindow: camera %s of %s asks for cell (%d, %d), beyond (%d, %d); "
                      "left out of the grid",
                      qUtf8Printable(it.key()), qUtf8Printable(m_strLayoutFile), cell.x(), cell.y(),
                      GK_CAMERAES_MAX_CELL, GK_CAMERAES_MAX_CELL);
        } else {
            // The point's x is the grid row and its y the column, so position [1, 2] lands in row
            // 1, column 2.
            m_pLayout->addWidget(camera, cell.x(), cell.y());
        }
        // Unplaced tiles are recorded too.
        m_cameras.insert(it.key(), camera);
    }
}

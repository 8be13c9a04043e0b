#pragma once

#include <QMap>
#include <QScrollArea>
#include <QString>

class QGridLayout;
class QJsonArray;
class QJsonObject;
class QPoint;

// Class name under which "extend_widgets" lists the placeholders that become
// camera grids, and the key of a camera layout file that holds its cameras.
constexpr char GK_CAMERAES_WINDOW_CLASS[] = "QGkCameraesWindow";
constexpr char GK_CAMERAES_KEY[] = "cameraes";

// Keys of a camera entry that place its tile in the grid.
constexpr char GK_CAMERA_POSITION[] = "position";
constexpr char GK_CAMERA_POS_X[] = "pos_x";
constexpr char GK_CAMERA_POS_Y[] = "pos_y";

// The last grid row and column a camera may take. A grid layout allocates
// every row and column up to the ones used: a cell far out would take
// gigabytes, so such a tile is left out of the grid.
constexpr int GK_CAMERAES_MAX_CELL = 999;

// A scrollable grid of camera tiles built from a camera layout file. The form
// loader puts it in place of a placeholder widget that the application
// configuration lists; the plug-in then finds the tiles, pictures and titles
// by the object names derived from the camera keys.
class QGkCameraesWindow : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkCameraesWindow)

public:
    // layoutFile names the file cfg was read from, for the warnings.
    QGkCameraesWindow(const QString& name, const QJsonObject& cfg, QWidget* parent = nullptr,
                      const QString& layoutFile = QString());
    ~QGkCameraesWindow() override;

private:
    void LoadCameras(const QJsonObject& cfg);

    QWidget* m_pContainer = nullptr;
    QGridLayout* m_pLayout = nullptr;
    QMap<QString, QWidget*> m_cameras;
    QString m_strLayoutFile;
};

// Reads [x, y] as integers into point; false, leaving point alone, when the
// array has fewer than two elements.
bool ParseJsonPoint(const QJsonArray& array, QPoint& point);

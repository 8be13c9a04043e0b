/*
 * Builds a QGkGraphicsView from each JSON entry under a parent widget, then checks the scene it
 * creates. The scene must be parented to the view, take its name and rectangle from the entry, and
 * be deleted along with the view. In the rows, an empty object leaves the scene name empty. Any
 * other entry without a string "scene_name" names the scene "scene".
 */
#include <QtTest>

#include <QGraphicsScene>
#include <QJsonDocument>
#include <QJsonObject>

#include "qgkgraphicsview.h"

class tst_QGkGraphicsView : public QObject
{
    Q_OBJECT

private slots:
    void scene_data();
    void scene();
};

void tst_QGkGraphicsView::scene_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("sceneName");
    QTest::addColumn<QRectF>("sceneRect");

    // An unset scene rectangle reads as the bounds of the (empty) scene.
    QTest::newRow("empty entry") << QByteArray("{}") << QString() << QRectF();
    QTest::newRow("name and rectangle")
        << QByteArray(R"({"scene_name": "yard", "scene_rect": [0, 0, 640, 480]})")
        << QStringLiteral("yard") << QRectF(0, 0, 640, 480);
    // Fewer than four numbers give no rectangle. Numbers after the fourth are ignored, as the
    // fractional row shows.
    QTest::newRow("three-number rectangle")
        << QByteArray(R"({"scene_rect": [0, 0, 800]})") << QStringLiteral("scene") << QRectF();
    QTest::newRow("number as name") << QByteArray(R"({"scene_name": 5})") << QStringLiteral("scene") << QRectF();
    QTest::newRow("empty name") << QByteArray(R"({"scene_name": ""})") << QString() << QRectF();
    QTest::newRow("fractional rectangle")
        << QByteArray(R"({"scene_rect": [10, 20, 640.5, 480, 1]})") << QStringLiteral("scene")
        << QRectF(10, 20, 640.5, 480);
    QTest::newRow("texts in the rectangle count as 0")
        << QByteArray(R"({"scene_rect": ["10", 20, 30, 40]})") << QStringLiteral("scene") << QRectF(0, 20, 30, 40);
}

void tst_QGkGraphicsView::scene()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, sceneName);
    QFETCH(QRectF, sceneRect);

    QWidget parent;
    auto* view = new QGkGraphicsView(&parent, QJsonDocument::fromJson(entry).object());
    QCOMPARE(view->parentWidget(), &parent);
    QVERIFY(view->objectName().isEmpty());

    QGraphicsScene* scene = view->scene();
    QVERIFY(scene);
    QCOMPARE(scene->parent(), view);
    QCOMPARE(scene->objectName(), sceneName);
    QCOMPARE(scene->sceneRect(), sceneRect);

    // The QPointer turns null when the scene is destroyed, so a null guard proves that deleting
    // the view took the scene with it.
    QPointer<QGraphicsScene> guard(scene);
    delete view;
    QVERIFY(guard.isNull());
}

QTEST_MAIN(tst_QGkGraphicsView)
#include "tst_qgkgraphicsview.moc"

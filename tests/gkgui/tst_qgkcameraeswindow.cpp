/*
 * Tests for QGkCameraesWindow, built from a JSON layout whose "cameraes" object maps keys to
 * camera entries. Each test builds a window from a small layout. It then finds the generated
 * widgets by the object names derived from each key: QGkCamera_<key> for the tile, <key> for its
 * picture and QGkCamera_titile_<key> for its title. The tests check where the tiles sit in the
 * inner grid layout, and their geometry, classes and parents. The helpers in the anonymous
 * namespace parse the test JSON, wrap a set of entries in a layout, and read a tile's grid cell
 * back.
 */
#include <QtTest>

#include <memory>

#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>

#include "qgkcamera.h"
#include "qgkcameraeswindow.h"
#include "qgklabel.h"
#include "qgkpicture.h"

namespace {

// Parses test data. qFatal stops the whole run on malformed JSON, so a typo in a data row cannot
// pass silently as an empty layout.
QJsonObject Json(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test data: %s", text.constData());
    return document.object();
}

// A layout file holding the given "cameraes" object.
QJsonObject Layout(const QByteArray& cameraes)
{
    // Layout(R"({"cam": {...}})") yields {"cameraes": {"cam": {...}}}, so the argument must itself
    // be the text of a JSON object.
    return Json("{\"cameraes\": " + cameraes + "}");
}

// The content widget's layout as a grid, or null when it is another layout type; emptyGrid checks
// that it is not null.
QGridLayout* Grid(const QGkCameraesWindow& window)
{
    return qobject_cast<QGridLayout*>(window.widget()->layout());
}

// Returns (row, column) of the tile in the grid, or (-1, -1) when the layout does not hold it.
// Spans are read but dropped.
QPoint Cell(const QGkCameraesWindow& window, QWidget* tile)
{
    const int index = Grid(window)->indexOf(tile);
    if (index < 0)
        return QPoint(-1, -1);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    Grid(window)->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return QPoint(row, column);
}

} // namespace

class tst_QGkCameraesWindow : public QObject
{
    Q_OBJECT

private slots:
    void emptyGrid_data();
    void emptyGrid();
    void cell_data();
    void cell();
    void tileGeometry_data();
    void tileGeometry();
    void names();
    void sharedCellInKeyOrder();
    void negativeCellStaysUnplaced();
    void farCellLeftOut_data();
    void farCellLeftOut();
    void titleDeletedElsewhere();
};

// Each row gives a document with no "cameraes" object. The window must still build, just with no
// tiles.
void tst_QGkCameraesWindow::emptyGrid_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("cameraes is an array") << QByteArray("{\"cameraes\": [{\"title\": \"a\"}]}");
    QTest::newRow("cameraes missing") << QByteArray("{\"cams\": {\"cam1\": {}}}");
}

// Expects the given object name, a resizable content widget with a grid layout, and no tile
// anywhere under the window.
void tst_QGkCameraesWindow::emptyGrid()
{
    QFETCH(QByteArray, layout);
    QGkCameraesWindow window(QStringLiteral("grid_placeholder"), Json(layout), nullptr);

    QCOMPARE(window.objectName(), QStringLiteral("grid_placeholder"));
    QVERIFY(window.widgetResizable());
    QVERIFY(window.widget());
    QVERIFY(Grid(window));
    QCOMPARE(Grid(window)->count(), 0);
    QVERIFY(window.findChildren<QGkCamera*>().isEmpty());
}

// A "position" array of at least two elements wins over pos_x/pos_y, with the first value as the
// row. Such an array is used even if it holds texts, which then count as 0. A shorter array falls
// back to pos_x/pos_y, and a value that is not a whole number counts as 0.
void tst_QGkCameraesWindow::cell_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QPoint>("cell");

    QTest::newRow("position wins over pos_x") << QByteArray(R"({"position": [2, 3], "pos_x": 7})") << QPoint(2, 3);
    QTest::newRow("short position falls back") << QByteArray(R"({"position": [2], "pos_x": 7, "pos_y": 1})") << QPoint(7, 1);
    QTest::newRow("position of texts") << QByteArray(R"({"position": ["a", "b"], "pos_x": 7})") << QPoint(0, 0);
    QTest::newRow("no position keys") << QByteArray(R"({"title": "t"})") << QPoint(0, 0);
    QTest::newRow("fractional pos_y") << QByteArray(R"({"pos_x": 1, "pos_y": 2.5})") << QPoint(1, 0);
    QTest::newRow("extra position elements") << QByteArray(R"({"position": [4, 5, 6]})") << QPoint(4, 5);
}

void tst_QGkCameraesWindow::cell()
{
    QFETCH(QByteArray, entry);
    QFETCH(QPoint, cell);

    // The entry is stored under the key "cam", so the tile is looked up as "QGkCamera_cam".
    QGkCameraesWindow window(QStringLiteral("grid"), Layout("{\"cam\": " + entry + "}"), nullptr);
    auto* tile = window.findChild<QGkCamera*>(QStringLiteral("QGkCamera_cam"));
    QVERIFY(tile);
    QCOMPARE(Cell(window, tile), cell);
}

// Each row gives the expected picture and title geometry inside the tile, and the tile's fixed
// size, where minimum equals maximum.
void tst_QGkCameraesWindow::tileGeometry_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QRect>("picture");
    QTest::addColumn<QRect>("title");
    QTest::addColumn<QSize>("size");

    // "space" shifts both rectangles by the same margin: (0, 0) becomes (5, 5), and (0, 240)
    // becomes (5, 245).
    QTest::newRow("rectangles with a margin")
        << QByteArray(R"({"pic_rect": [0, 0, 320, 240], "title_rect": [0, 240, 320, 20], "space": 5})")
        << QRect(5, 5, 320, 240) << QRect(5, 245, 320, 20) << QSize(329, 269);
    // The picture's left and top play no part in the size.
    QTest::newRow("single numbers")
        << QByteArray(R"({"pic_x": 10, "pic_y": 10, "pic_w": 100, "pic_h": 50,
                         "title_x": 0, "title_y": 0, "title_w": 50, "title_h": 10})")
        << QRect(10, 10, 100, 50) << QRect(0, 0, 50, 10) << QSize(109, 59);
    // The size follows the title, whose right and bottom edges (2 + 150, 92 + 30) lie past the
    // picture's.
    QTest::newRow("title reaches beyond the picture")
        << QByteArray(R"({"pic_rect": [0, 0, 100, 100], "title_rect": [0, 90, 150, 30], "space": 2})")
        << QRect(2, 2, 100, 100) << QRect(2, 92, 150, 30) << QSize(153, 123);
    // A non-object entry still yields a tile, a picture and a title, all with empty geometry.
    QTest::newRow("entry not an object")
        << QByteArray("5") << QRect(0, 0, 0, 0) << QRect(0, 0, 0, 0) << QSize(0, 0);
    // A title_rect counts only with at least four elements. With three, title_x to title_h apply;
    // with five, the first four win over title_x.
    QTest::newRow("title_rect of three elements ignored")
        << QByteArray(R"({"title_x": 1, "title_y": 2, "title_w": 3, "title_h": 4, "title_rect": [9, 9, 9]})")
        << QRect(0, 0, 0, 0) << QRect(1, 2, 3, 4) << QSize(3, 5);
    QTest::newRow("fifth title_rect element ignored")
        << QByteArray(R"({"title_x": 50, "title_rect": [1, 2, 3, 4, 99]})")
        << QRect(0, 0, 0, 0) << QRect(1, 2, 3, 4) << QSize(3, 5);
    QTest::newRow("fractional and text widths count as 0")
        << QByteArray(R"({"pic_x": 2, "pic_w": 10.5, "pic_h": "10"})")
        << QRect(2, 0, 0, 0) << QRect(0, 0, 0, 0) << QSize(1, 0);
}

void tst_QGkCameraesWindow::tileGeometry()
{
    QFETCH(QByteArray, entry);
    QFETCH(QRect, picture);
    QFETCH(QRect, title);
    QFETCH(QSize, size);

    QGkCameraesWindow window(QStringLiteral("grid"), Layout("{\"cam\": " + entry + "}"), nullptr);
    auto* tile = window.findChild<QGkCamera*>(QStringLiteral("QGkCamera_cam"));
    QVERIFY(tile);
    // The picture is named after the key itself, and the title label after QGkCamera_titile_
    // followed by the key.
    auto* pic = tile->findChild<QGkPicture*>(QStringLiteral("cam"));
    auto* label = tile->findChild<QGkLabel*>(QStringLiteral("QGkCamera_titile_cam"));
    QVERIFY(pic);
    QVERIFY(label);

    QCOMPARE(pic->geometry(), picture);
    QCOMPARE(label->geometry(), title);
    QCOMPARE(tile->minimumSize(), size);
    QCOMPARE(tile->maximumSize(), size);
}

void tst_QGkCameraesWindow::names()
{
    QGkCameraesWindow window(QStringLiteral("grid"),
                             Layout(R"({"cam1": {"title": "Gate", "pic_rect": [0, 0, 64, 48]}})"), nullptr);

    // The widgets are found as QWidget or QLabel and then their class names are compared, so the
    // test checks the concrete class and not only that a cast succeeds.
    auto* tile = window.findChild<QWidget*>(QStringLiteral("QGkCamera_cam1"));
    auto* pic = window.findChild<QWidget*>(QStringLiteral("cam1"));
    auto* label = window.findChild<QLabel*>(QStringLiteral("QGkCamera_titile_cam1"));
    QVERIFY(tile && pic && label);
    QCOMPARE(tile->metaObject()->className(), "QGkCamera");
    QCOMPARE(pic->metaObject()->className(), "QGkPicture");
    QCOMPARE(label->metaObject()->className(), "QGkLabel");
    QCOMPARE(pic->parentWidget(), tile);
    QCOMPARE(label->parentWidget(), tile);
    QCOMPARE(tile->parentWidget(), window.widget());
    QCOMPARE(label->text(), QStringLiteral("Gate"));

    // The title is created after the picture, so it is drawn on top of it.
    const QObjectList children = tile->children();
    QVERIFY(children.indexOf(label) > children.indexOf(pic));

    // SetTitle writes through to the existing label instead of creating another one.
    static_cast<QGkCamera*>(tile)->SetTitle(QStringLiteral("Yard"));
    QCOMPARE(label->text(), QStringLiteral("Yard"));

    // After showing, both children must be visible, so construction leaves neither of them hidden.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(pic->isVisible());
    QVERIFY(label->isVisible());
}

void tst_QGkCameraesWindow::sharedCellInKeyOrder()
{
    // QJsonObject iterates its keys in sorted order, so "a" is built before "b" although it is
    // written second. Both share cell (1, 1), and the grid holds two items there.
    QGkCameraesWindow window(QStringLiteral("grid"),
                             Layout(R"({"b": {"position": [1, 1]}, "a": {"pos_x": 1, "pos_y": 1}})"), nullptr);

    const QList<QGkCamera*> tiles = window.widget()->findChildren<QGkCamera*>();
    QCOMPARE(tiles.size(), 2);
    QCOMPARE(tiles.at(0)->objectName(), QStringLiteral("QGkCamera_a"));
    QCOMPARE(tiles.at(1)->objectName(), QStringLiteral("QGkCamera_b"));
    QCOMPARE(Cell(window, tiles.at(0)), QPoint(1, 1));
    QCOMPARE(Cell(window, tiles.at(1)), QPoint(1, 1));
    QCOMPARE(Grid(window)->count(), 2);
}

void tst_QGkCameraesWindow::negativeCellStaysUnplaced()
{
    // A negative row makes QGridLayout emit a warning naming the tile. ignoreMessage marks that
    // warning as expected, and the test fails if it never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QGridLayout.*QGkCamera_neg")));
    QGkCameraesWindow window(QStringLiteral("grid"),
                             Layout(R"({"neg": {"position": [-1, 0], "pic_rect": [0, 0, 10, 10]}})"), nullptr);

    auto* tile = window.findChild<QGkCamera*>(QStringLiteral("QGkCamera_neg"));
    QVERIFY(tile);
    // The tile stays a child of the content widget, outside the layout, at its default position.
    QCOMPARE(tile->parentWidget(), window.widget());
    QCOMPARE(Grid(window)->indexOf(tile), -1);
    QCOMPARE(tile->pos(), QPoint(0, 0));
}

void tst_QGkCameraesWindow::farCellLeftOut_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("placed");

    // 999 is the last accepted row and column. 1000 or more in either is refused, as are values
    // near the int maximum.
    QTest::newRow("last row and column") << QByteArray(R"({"position": [999, 999]})") << true;
    QTest::newRow("row beyond") << QByteArray(R"({"position": [1000, 0]})") << false;
    QTest::newRow("column beyond") << QByteArray(R"({"position": [0, 1000]})") << false;
    QTest::newRow("huge position") << QByteArray(R"({"position": [2000000000, 2000000000]})") << false;
    QTest::newRow("huge pos_x") << QByteArray(R"({"pos_x": 2147483647})") << false;
    QTest::newRow("huge pos_y") << QByteArray(R"({"pos_x": 3, "pos_y": 123456789})") << false;
}

// A cell far out would make the grid allocate every row and column up to
// it: the tile is left out, with a warning that names the file.
void tst_QGkCameraesWindow::farCellLeftOut()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, placed);

    if (!placed) {
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("far of /ui/cams\\.json")));
    }
    // The fourth argument is the file path that the warning must name after the key "far".
    QGkCameraesWindow window(QStringLiteral("grid"), Layout(R"({"far": )" + entry + "}"), nullptr,
                             QStringLiteral("/ui/cams.json"));
    window.show();
    auto* tile = window.findChild<QGkCamera*>(QStringLiteral("QGkCamera_far"));
    QVERIFY(tile);
    QCOMPARE(Grid(window)->indexOf(tile) >= 0, placed);
    QCOMPARE(tile->parentWidget(), window.widget());
}

// The title label can be found by name, and so deleted by a plug-in: the
// tile must not delete it again.
void tst_QGkCameraesWindow::titleDeletedElsewhere()
{
    // Built on the heap so it can be destroyed at a chosen point with reset, after the label is
    // gone.
    auto window = std::make_unique<QGkCameraesWindow>(
        QStringLiteral("grid"), Layout(R"({"cam1": {"title": "one", "title_rect": [0, 0, 10, 10]}})"),
        nullptr);
    auto* tile = window->findChild<QGkCamera*>(QStringLiteral("QGkCamera_cam1"));
    // QPointer is cleared when the label dies, so the test never holds a dangling pointer to it.
    QPointer<QGkLabel> title = window->findChild<QGkLabel*>(QStringLiteral("QGkCamera_titile_cam1"));
    QVERIFY(tile && title);
    // The checks are the SetTitle call and the window's destruction that follow: the test passes
    // by getting through them without a crash.
    delete title.data();
    tile->SetTitle(QStringLiteral("two"));
    window.reset();
}

QTEST_MAIN(tst_QGkCameraesWindow)
#include "tst_qgkcameraeswindow.moc"

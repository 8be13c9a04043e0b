/*
 * Implements the demo plug-in's hooks on top of the shell's callback interface. Most hooks turn a
 * user action into status text prefixed with the current user, and some also forward it to the
 * controller through SendEvent. Init connects the single-instance channel and starts a one-second
 * timer. Each tick advances m_nFrame and asks the shell to repaint the camera widgets, and
 * PaintEvent draws each picture from that frame count. MainWidgetPolish defers OnMainShown to the
 * event loop, which fills the plot, the scene, the zoom image, the thumbnails, the zoom edit's
 * validator and the camera titles. Every bool hook returns false.
 */
#include "vivuvofilter.h"

#include "gkformvocabulary.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QIntValidator>
#include <QJsonDocument>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QVariant>

#include <qcustomplot.h>

#include <cmath>

namespace {

// Camera widgets are named "cam1" to "cam4". PolishEvent, OnTick and TranslateCameraTitles build
// names from this prefix, and cameraIndex parses it back.
const char kCameraPrefix[] = "cam";
// Bounds the camera indices to 0..3, which matches the four entries of cameraColor's table.
const int kCameraCount = 4;
// Each tick moves every camera's bar 17 pixels and refreshes the clock text.
const int kCameraIntervalMs = 1000;
// Messages the demo sends to the controller carry this "cmd", which the
// shell's own commands do not use.
const int kDemoEventCmd = 6;
// The name the shell gives the current user while nobody is logged in.
const char kNobody[] = "nouser";
// The zoom edit and its slider, whose range bounds what the edit takes.
const char kZoomEdit[] = "zoom_edit";
const char kZoomSlider[] = "zoom_slider";
// The labels that ShowControllerText writes controller messages into.
const char kControllerLabel[] = "label_controller";
// The shell's camera grid names each camera's title label so.
const char kCameraTitlePrefix[] = "QGkCamera_titile_";
// The camera titles of ui/cameras.json, for the translation.
const char* const kCameraTitles[] = {QT_TRANSLATE_NOOP("ViVuvoFilter", "Gate"),
                                     QT_TRANSLATE_NOOP("ViVuvoFilter", "Yard"),
                                     QT_TRANSLATE_NOOP("ViVuvoFilter", "Dock"),
                                     QT_TRANSLATE_NOOP("ViVuvoFilter", "Hall")};

// Takes whole numbers within the slider's range only. What an operator
// leaves half typed ("5" of 10 to 200) turns back into the slider's value,
// which is the zoom the image shows.
class SliderRangeValidator : public QIntValidator
{
public:
    // The range is copied from the slider once, here. A later change to the slider's range does
    // not reach the validator.
    SliderRangeValidator(QSlider* slider, QObject* parent)
        : QIntValidator(slider->minimum(), slider->maximum(), parent), m_slider(slider)
    {
    }

    // QLineEdit calls this when the text is not acceptable as editing ends. For example, "5"
    // against 10..200 becomes the slider's current value.
    void fixup(QString& input) const override
    {
        // Once the slider is deleted the pointer is null, and the typed text is left as it is.
        if (m_slider)
            input = QString::number(m_slider->value());
    }

private:
    QPointer<QSlider> m_slider;
};

// A line edit whose echo mode hides its text: what it holds is never shown,
// logged or sent.
bool hidesText(QObject* object)
{
    // Password, NoEcho and PasswordEchoOnEdit edits all count as hiding. An object that is not a
    // QLineEdit never does.
    auto* edit = qobject_cast<QLineEdit*>(object);
    return edit && edit->echoMode() != QLineEdit::Normal;
}

QColor cameraColor(int index)
{
    static const QColor colors[] = {QColor(0x2f6fb3), QColor(0x3a9d5d), QColor(0xc27c2c),
                                    QColor(0x8e4fb3)};
    // Callers pass 0 to 3. The modulo wraps larger indices, so index 5 gets colors[1].
    return colors[index % 4];
}

// A made-up camera picture: a gradient, a moving bar and, with a name, the
// name and the clock.
void paintCamera(QPainter& painter, const QRect& rect, int index, int frame, const QString& name)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, cameraColor(index).darker(160));
    gradient.setColorAt(1, cameraColor(index).lighter(130));
    painter.fillRect(rect, gradient);
    // The bar's offset grows by 17 pixels a frame and wraps at the width. With frame 3, index 1
    // and width 320, (51 + 40) % 320 gives 91. qMax keeps a zero-width rect from dividing by zero.
    const int x = rect.left() + (frame * 17 + index * 40) % qMax(1, rect.width());
    painter.fillRect(QRect(x, rect.top(), 12, rect.height()), QColor(255, 255, 255, 70));
    painter.setPen(Qt::white);
    // Thumbnails pass an empty name, so their small pictures carry no text or clock.
    if (name.isEmpty())
        return;
    painter.drawText(rect.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, name);
    painter.drawText(rect.adjusted(6, 4, -6, -4), Qt::AlignRight | Qt::AlignBottom,
                     QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")));
}

int cameraIndex(const QString& name)
{
    if (!name.startsWith(QLatin1String(kCameraPrefix)))
        return -1;
    bool ok = false;
    // sizeof counts the terminator, so the prefix length is 3. "cam2" yields mid "2" and index 1.
    // "cam0" and "cam5" fall out of range, and "camx" fails the toInt, so all three return -1.
    const int index = name.mid(int(sizeof kCameraPrefix) - 1).toInt(&ok) - 1;
    return ok && index >= 0 && index < kCameraCount ? index : -1;
}

// Prefers the visible caption of a button or action and falls back to the object name.
QString textOf(QObject* object)
{
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return button->text();
    if (auto* action = qobject_cast<QAction*>(object))
        return action->text();
    return object->objectName();
}

} // namespace

ViVuvoFilter::ViVuvoFilter(IMainCallback* callback) : m_pCallback(callback)
{
    m_cameraTimer.setInterval(kCameraIntervalMs);
    // The timer is only configured here. It runs once Init starts it.
    connect(&m_cameraTimer, &QTimer::timeout, this, &ViVuvoFilter::OnTick);
}

ViVuvoFilter::~ViVuvoFilter() = default;

int ViVuvoFilter::Init()
{
    // A second start of the shell hands its message to this instance
    // through the application object's single-instance channel.
    connect(qApp, SIGNAL(messageReceived(QString)), this, SLOT(OnInstanceMessage(QString)));
    m_cameraTimer.start();
    return 1;
}

bool ViVuvoFilter::MainWidgetPolish(QObject* mainWidget)
{
    Q_UNUSED(mainWidget);
    // The window is about to show: fill it from the event loop right after,
    // so that it appears at once.
    QTimer::singleShot(0, this, &ViVuvoFilter::OnMainShown);
    return false;
}

void ViVuvoFilter::OnMainShown()
{
    FillPlot();
    FillScene();
    ShowZoomImage();
    AddCameraThumbnails();
    LimitZoomEdit();
    TranslateCameraTitles();
    // Logged last, after every fill step has run.
    m_pCallback->LogString(Status(tr("Demo plug-in ready")));
}

bool ViVuvoFilter::PolishEvent(QWidget* widget, QEvent* event)
{
    Q_UNUSED(event);
    // The combo box is filled when its panel polishes. QMap orders its keys, so the items come as
    // cam1..cam4 with the captions "Camera 1".."Camera 4".
    if (widget->objectName() == QLatin1String("demo_details")) {
        QMap<QString, QString> cameras;
        for (int i = 1; i <= kCameraCount; ++i)
            cameras.insert(QLatin1String(kCameraPrefix) + QString::number(i), tr("Camera %1").arg(i));
        m_pCallback->FillComboBox(QStringLiteral("combo_camera"), cameras, nullptr);
    }
    return false;
}

bool ViVuvoFilter::PaintEvent(QWidget* widget, QEvent* event)
{
    Q_UNUSED(event);
    const int index = cameraIndex(widget->objectName());
    if (index < 0)
        return false;
    // The painter is opened on the widget during its own paint event. It paints only widgets whose
    // names parse as cameras.
    QPainter painter(widget);
    paintCamera(painter, widget->rect(), index, m_nFrame, tr("Camera %1").arg(index + 1));
    return false;
}

bool ViVuvoFilter::ButtonClicked(QObject* button, bool checked)
{
    Q_UNUSED(checked);
    m_pCallback->LogString(Status(tr("Clicked: %1").arg(textOf(button))));
    // Every click is logged, but only "button_send" also reaches the controller, carrying its
    // caption.
    if (button->objectName() == QLatin1String("button_send"))
        SendEvent(QStringLiteral("button"), textOf(button));
    return false;
}

bool ViVuvoFilter::ActionTriggered(QObject* action, bool checked)
{
    Q_UNUSED(checked);
    m_pCallback->LogString(Status(tr("Chose: %1").arg(textOf(action))));
    // The shell has run the file dialog before this hook; its choice is in
    // the action's property.
    const QStringList files = action->property(GK_PROP_STRINGLIST_SLECTED_FILES).toStringList();
    for (const QString& file : files) {
        const QPixmap picture(file);
        // Files that do not load as an image are skipped silently.
        if (!picture.isNull()) {
            m_pCallback->ThumbnailItemAppend(GK_GLOBAL_LISTWIDGET_THUMBNAIL, QIcon(picture),
                                             QFileInfo(file).fileName());
        }
    }
    return false;
}

bool ViVuvoFilter::ValueChanged(QObject* sender, int value)
{
    if (sender->objectName() != QLatin1String(kZoomSlider))
        return false;
    for (QWidget* zoom : m_pCallback->FindWidgets(QLatin1String(GK_GLOBAL_WIDGET_ZOOM_IMAGE), nullptr)) {
        // The slider holds a percentage: a value of 150 becomes a scale of 1.5. Each zoom widget
        // is then repainted.
        zoom->setProperty(GK_PROP_FLOAT_SCALE_FOR_ZOOM, value / 100.0);
        m_pCallback->UpdateWidget(zoom);
    }
    m_pCallback->LogString(Status(tr("Zoom: %1%").arg(value)));
    return false;
}

bool ViVuvoFilter::CheckStateChanged(QObject* checkBox, int state)
{
    // Any non-zero state reads "on", so a partially checked box is logged as on.
    m_pCallback->LogString(Status(tr("%1: %2").arg(textOf(checkBox), state ? tr("on") : tr("off"))));
    return false;
}

bool ViVuvoFilter::CurrentIndexChanged(QObject* sender, int index)
{
    if (sender->objectName() == QLatin1String("tabs"))
        m_pCallback->LogString(Status(tr("Page %1").arg(index + 1)));
    return false;
}

bool ViVuvoFilter::EditingFinished(QObject* lineEdit)
{
    // Text from a hidden edit never reaches the status bar.
    if (hidesText(lineEdit))
        return false;
    m_pCallback->LogString(Status(tr("Edited: %1").arg(lineEdit->property("text").toString())));
    return false;
}

void ViVuvoFilter::IPCResponse(QSharedPointer<GK_PROTOCOL_MESSAGE> message)
{
    // The body is encoded as compact JSON. The label shows it elided, the status bar logs it
    // whole, and the controller gets it back as a "received" event.
    const QString body
        = QString::fromUtf8(QJsonDocument(message->body).toJson(QJsonDocument::Compact));
    ShowControllerText(tr("Controller: %1").arg(body));
    m_pCallback->LogString(Status(tr("Controller: %1").arg(body)));
    SendEvent(QStringLiteral("received"), body);
}

void ViVuvoFilter::OnInstanceMessage(const QString& message)
{
    m_pCallback->LogString(Status(tr("Another start: %1").arg(message)));
    // Whatever the second start passed along is logged and then forwarded to the controller.
    SendEvent(QStringLiteral("instance_message"), message);
}

void ViVuvoFilter::OnTick()
{
    ++m_nFrame;
    // Repainting by name reaches every widget called cam1..cam4 in all loaded windows.
    for (int i = 1; i <= kCameraCount; ++i)
        m_pCallback->UpdateWidget(QLatin1String(kCameraPrefix) + QString::number(i), nullptr);
}

void ViVuvoFilter::FillPlot()
{
    for (QWidget* widget : m_pCallback->FindWidgets(QStringLiteral("plot"), nullptr)) {
        auto* plot = qobject_cast<QCustomPlot*>(widget);
        if (!plot)
            continue;
        QVector<double> x, sine, damped;
        // 201 samples from t = 0 to 10 in steps of 0.05, which matches the x range. The damped
        // curve's amplitude falls from 1 to about 0.08.
        for (int i = 0; i <= 200; ++i) {
            const double t = i / 20.0;
            x << t;
            sine << std::sin(t);
            damped << std::exp(-t / 4) * std::cos(2 * t);
        }
        // Clearing first makes graph(0) and graph(1) the two added below, and a repeated call does
        // not stack extra graphs.
        plot->clearGraphs();
        plot->addGraph()->setData(x, sine);
        plot->graph(0)->setPen(QPen(cameraColor(0), 2));
        plot->graph(0)->setName(tr("Sensor A"));
        plot->addGraph()->setData(x, damped);
        plot->graph(1)->setPen(QPen(cameraColor(2), 2));
        plot->graph(1)->setName(tr("Sensor B"));
        plot->xAxis->setRange(0, 10);
        plot->yAxis->setRange(-1.2, 1.2);
        plot->legend->setVisible(true);
        plot->replot();
    }
}

void ViVuvoFilter::FillScene()
{
    for (QWidget* widget : m_pCallback->FindWidgets(QStringLiteral("scene_view"), nullptr)) {
        auto* view = qobject_cast<QGraphicsView*>(widget);
        // A view without a scene is skipped, because nothing here creates one.
        if (!view || !view->scene())
            continue;
        QGraphicsScene* scene = view->scene();
        for (int i = 0; i < kCameraCount; ++i) {
            // Rects 70 pixels wide at an 85-pixel pitch leave 15-pixel gaps. Their left edges fall
            // at x 20, 105, 190 and 275, and each label sits just below its rect's bottom at y 90.
            scene->addRect(20 + i * 85, 40, 70, 50, QPen(Qt::black), cameraColor(i));
            scene->addText(tr("Camera %1").arg(i + 1))->setPos(20 + i * 85, 95);
        }
        scene->addEllipse(150, 140, 60, 60, QPen(cameraColor(1), 3));
    }
}

void ViVuvoFilter::ShowZoomImage()
{
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    paintCamera(painter, image.rect(), 0, 0, tr("Zoom image"));
    // The painter is ended before the image is copied into properties, so the stored image is
    // complete.
    painter.end();
    for (QWidget* zoom : m_pCallback->FindWidgets(QLatin1String(GK_GLOBAL_WIDGET_ZOOM_IMAGE), nullptr))
        zoom->setProperty(GK_PROP_QIMAGE_FOR_ZOOM, image);
}

void ViVuvoFilter::AddCameraThumbnails()
{
    for (int i = 0; i < kCameraCount; ++i) {
        // The pixmap starts with undefined content, but the gradient fill covers all of it.
        QPixmap picture(64, 48);
        QPainter painter(&picture);
        // Passing i as the frame offsets each thumbnail's bar, so the four pictures differ.
        paintCamera(painter, picture.rect(), i, i, QString());
        painter.end();
        m_pCallback->ThumbnailItemAppend(GK_GLOBAL_LISTWIDGET_THUMBNAIL, QIcon(picture),
                                         tr("Camera %1").arg(i + 1));
    }
}

// One long message must not widen the window: the label shows what fits,
// elided, and the whole text in its tooltip.
void ViVuvoFilter::ShowControllerText(const QString& text)
{
    for (QWidget* widget : m_pCallback->FindWidgets(QLatin1String(kControllerLabel), nullptr)) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (!label)
            continue;
        // A label not yet laid out has a zero content width. The 40-pixel floor still lets it show
        // a few characters.
        const int width = qMax(label->contentsRect().width(), 40);
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
        label->setToolTip(text);
    }
}

// The camera layout file holds the titles in English.
void ViVuvoFilter::TranslateCameraTitles()
{
    for (int i = 1; i <= kCameraCount; ++i) {
        // For example, "QGkCamera_titile_cam1".
        const QString name = QLatin1String(kCameraTitlePrefix) + QLatin1String(kCameraPrefix) + QString::number(i);
        for (QWidget* widget : m_pCallback->FindWidgets(name, nullptr)) {
            auto* label = qobject_cast<QLabel*>(widget);
            if (!label)
                continue;
            for (const char* title : kCameraTitles) {
                // Only a label still holding the English title is changed. An already translated
                // or renamed label is left alone, so a second run does nothing.
                if (label->text() == QLatin1String(title))
                    label->setText(tr(title));
            }
        }
    }
}

void ViVuvoFilter::LimitZoomEdit()
{
    QSlider* slider = nullptr;
    for (QWidget* widget : m_pCallback->FindWidgets(QLatin1String(kZoomSlider), nullptr)) {
        // The first widget of that name that really is a QSlider wins.
        if ((slider = qobject_cast<QSlider*>(widget)))
            break;
    }
    if (!slider)
        return;
    for (QWidget* widget : m_pCallback->FindWidgets(QLatin1String(kZoomEdit), nullptr)) {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        // Edits that already carry a validator are skipped, so repeated calls keep the first one.
        if (!edit || edit->validator())
            continue;
        // The edit owns the validator and deletes it along with itself.
        edit->setValidator(new SliderRangeValidator(slider, edit));
        // A value kept from an earlier run may lie outside the range.
        if (!edit->hasAcceptableInput())
            edit->setText(QString::number(slider->value()));
    }
}

void ViVuvoFilter::SendEvent(const QString& event, const QString& text)
{
    GK_PROTOCOL_MESSAGE message;
    message.body.insert(QStringLiteral("cmd"), kDemoEventCmd);
    message.body.insert(QStringLiteral("event"), event);
    message.body.insert(QStringLiteral("text"), text);
    // Only the body is filled in; the shell stores the length itself.
    m_pCallback->SendIPCMessage(message);
}

QString ViVuvoFilter::Status(const QString& text) const
{
    QString user;
    QString level;
    // When the shell cannot name a user, for instance when called off the GUI thread, the text
    // goes out without a prefix.
    if (!m_pCallback->GetCurrentUser(user, level))
        return text;
    if (user == QLatin1String(kNobody))
        user = tr("nouser");
    // For example, "[admin] Clicked: OK".
    return tr("[%1] %2").arg(user, text);
}

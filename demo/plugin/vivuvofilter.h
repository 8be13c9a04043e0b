#pragma once

#include "imainfilter.h"

#include <QImage>
#include <QObject>
#include <QTimer>

// The demo's application plug-in. It shows what a plug-in does through the
// shell's callbacks alone: status text for what the user does, thumbnails,
// data in the plot and the graphics scene, a zoom image, live camera
// pictures, and controller messages shown and sent.
class ViVuvoFilter : public QObject, public IMainFilter
{
    Q_OBJECT
    Q_DISABLE_COPY(ViVuvoFilter)

public:
    explicit ViVuvoFilter(IMainCallback* callback);
    ~ViVuvoFilter() override;

    int Init() override;
    bool MainWidgetPolish(QObject* mainWidget) override;
    bool PolishEvent(QWidget* widget, QEvent* event) override;
    bool PaintEvent(QWidget* widget, QEvent* event) override;
    bool ButtonClicked(QObject* button, bool checked) override;
    bool ActionTriggered(QObject* action, bool checked) override;
    bool ValueChanged(QObject* sender, int value) override;
    bool CheckStateChanged(QObject* checkBox, int state) override;
    bool CurrentIndexChanged(QObject* sender, int index) override;
    bool EditingFinished(QObject* lineEdit) override;
    void IPCResponse(QSharedPointer<GK_PROTOCOL_MESSAGE> message) override;

private slots:
    void OnMainShown();
    void OnInstanceMessage(const QString& message);
    void OnTick();

private:
    void FillPlot();
    void FillScene();
    void ShowZoomImage();
    void AddCameraThumbnails();
    void ShowControllerText(const QString& text);
    void LimitZoomEdit();
    void TranslateCameraTitles();
    void SendEvent(const QString& event, const QString& text);
    QString Status(const QString& text) const;

    IMainCallback* m_pCallback;
    QTimer m_cameraTimer;
    int m_nFrame = 0;
};

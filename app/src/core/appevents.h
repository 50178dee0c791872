// How worker threads reach the UI thread: by posted events, or by a
// blocking hand-over where the sender must wait until the UI has handled
// what it sent (the watched folder's image arrival).
#pragma once

#include <QEvent>
#include <QImage>

#include <memory>

class QObject;

// A page image for the main frame: the scanner's page, or a null image when
// the watched folder has loaded its image for the frame to take.
extern const QEvent::Type WM_IMAGE_ARRIVED;

class ImageArrivedEvent : public QEvent
{
public:
    explicit ImageArrivedEvent(QImage image = QImage());
    const QImage &image() const { return image_; }

private:
    QImage image_;
};

// Posts an event from any thread; Qt's queue owns it from then on.
void postToUi(QObject *receiver, std::unique_ptr<QEvent> event);

// Delivers an event on the receiver's thread and returns when it has been
// handled; called on the receiver's own thread it is delivered at once. The
// receiver's thread must be running its event loop.
void sendToUi(QObject *receiver, std::unique_ptr<QEvent> event);

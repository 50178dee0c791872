/*
 * Registers the image-arrival event type and hands events to a receiver's thread, either queued
 * for later or delivered with the caller blocked until the receiver has handled it.
 */
#include "core/appevents.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

const QEvent::Type WM_IMAGE_ARRIVED = static_cast<QEvent::Type>(QEvent::registerEventType());

ImageArrivedEvent::ImageArrivedEvent(QImage image) : QEvent(WM_IMAGE_ARRIVED), image_(std::move(image)) {}

void postToUi(QObject *receiver, std::unique_ptr<QEvent> event)
{
    QCoreApplication::postEvent(receiver, event.release());
}

void sendToUi(QObject *receiver, std::unique_ptr<QEvent> event)
{
    if (receiver->thread() == QThread::currentThread()) {
        QCoreApplication::sendEvent(receiver, event.get());
        return;
    }
    // The unique_ptr keeps owning the event and frees it only when this function returns, after
    // the blocking call has finished and the receiver is done with it.
    QEvent *raw = event.get();
    QMetaObject::invokeMethod(
        receiver, [receiver, raw] { QCoreApplication::sendEvent(receiver, raw); }, Qt::BlockingQueuedConnection);
}

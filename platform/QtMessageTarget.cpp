/*
 * Carries window messages through Qt's event queue. postMessage wraps a message in a custom event,
 * and customEvent unwraps it and calls the handler once the event loop of the target's thread
 * delivers it.
 */
#include "platform/QtMessageTarget.h"

#include <utility>

#include <QCoreApplication>
#include <QEvent>

namespace {
const QEvent::Type kWindowMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WindowMessageEvent : public QEvent {
public:
    explicit WindowMessageEvent(WindowMessage m)
        : QEvent(kWindowMessageEvent), message(std::move(m)) {}
    WindowMessage message;
};
} // namespace

QtMessageTarget::QtMessageTarget(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

void QtMessageTarget::postMessage(WindowMessage message) {
    // Qt takes ownership of a posted event and deletes it after delivery, so it must be on the
    // heap, and the handler must copy whatever it wants to keep.
    QCoreApplication::postEvent(this, new WindowMessageEvent(std::move(message)));
}

void QtMessageTarget::InstallQtMessagePump() {
    SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

void QtMessageTarget::customEvent(QEvent* event) {
    // The type check is what makes the cast below valid; with an empty handler the message is
    // dropped.
    if (event->type() == kWindowMessageEvent && handler_)
        handler_(static_cast<WindowMessageEvent*>(event)->message);
}

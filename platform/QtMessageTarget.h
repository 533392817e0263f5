#pragma once

#include <functional>

#include <QObject>

#include "platform/WindowMessages.h"

/// A message target for Qt windows: a posted message becomes a queued Qt
/// event and reaches `handler` from the event loop, in posting order.
class QtMessageTarget : public QObject, public MessageTarget {
    Q_OBJECT
public:
    using Handler = std::function<void(const WindowMessage&)>;
    explicit QtMessageTarget(Handler handler, QObject* parent = nullptr);

    void postMessage(WindowMessage message) override;

    /// Installs QCoreApplication::processEvents as the message pump.
    static void InstallQtMessagePump();

protected:
    void customEvent(QEvent* event) override;

private:
    Handler handler_;
};

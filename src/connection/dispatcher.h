#pragma once

#include "protocol/wire.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace hq::connection {

// Runs the handler of each inbound message's code, strictly in arrival order and one at a time:
// a handler that waits (a coroutine) holds the later messages back until it has finished.
class Dispatcher
{
public:
    using Handler = std::function<void(const protocol::WireMessage&)>;
    using AsyncHandler = std::function<QCoro::Task<>(protocol::WireMessage)>;

    // One handler per code; a later registration replaces the earlier one. The owner ties the
    // handler's life to a window: once the owner is gone, its messages are ignored.
    void on(const QString& code, const QObject* owner, Handler handler);
    void onAsync(const QString& code, const QObject* owner, AsyncHandler handler);
    // The handler is given the message decoded by its type; a body that does not decode is ignored.
    // The code is the type's own, or for a message of a family (NM_/EP_, NL_/EL_...) the one given.
    template <typename Message>
    void on(const QObject* owner, std::type_identity_t<std::function<void(const Message&)>> handler)
    {
        on<Message>(Message::code(), owner, std::move(handler));
    }
    template <typename Message>
    void on(const QString& code, const QObject* owner,
            std::type_identity_t<std::function<void(const Message&)>> handler)
    {
        on(code, owner, [handler = std::move(handler)](const protocol::WireMessage& message) {
            if (const std::optional<Message> decoded = Message::decode(message)) {
                handler(*decoded);
            }
        });
    }
    void remove(const QString& code);
    void removeOwner(const QObject* owner);

    // Parses one frame body and queues it for its handler; codes with no handler are ignored.
    void deliver(QByteArrayView body);
    void deliver(const protocol::WireMessage& message);
    // Once the program has ended: what is queued is dropped and nothing is delivered any more.
    void stop();

    bool isBusy() const { return m_running; }
    qsizetype queued() const { return qsizetype(m_queue.size()); }

private:
    struct Entry
    {
        QPointer<const QObject> owner;
        bool hasOwner = false;
        Handler sync;
        AsyncHandler async;
    };
    struct Item
    {
        protocol::WireMessage message;
        Entry entry;
    };

    void drain();
    QCoro::Task<> drainAsync(QCoro::Task<> pending);
    static QCoro::Task<> runAsync(AsyncHandler handler, protocol::WireMessage message);

    QHash<QString, Entry> m_handlers;
    std::deque<Item> m_queue;
    bool m_running = false;
    bool m_stopped = false;
    // Lets a handler that finishes after the dispatcher is gone see that it is.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace hq::connection

/*
 * Keeps one handler entry per message code and a FIFO queue of messages waiting for theirs.
 * deliver queues a message and starts draining only when no drain is running, so a handler that
 * delivers again just adds to the queue. An async handler that suspends hands the rest of the
 * queue to drainAsync, which drains again once it ends, unless the dispatcher has been destroyed
 * meanwhile.
 */
#include "dispatcher.h"

namespace hq::connection {

void Dispatcher::on(const QString& code, const QObject* owner, Handler handler)
{
    m_handlers.insert(code, Entry{owner, owner != nullptr, std::move(handler), {}});
}

void Dispatcher::onAsync(const QString& code, const QObject* owner, AsyncHandler handler)
{
    m_handlers.insert(code, Entry{owner, owner != nullptr, {}, std::move(handler)});
}

void Dispatcher::remove(const QString& code)
{
    m_handlers.remove(code);
}

void Dispatcher::removeOwner(const QObject* owner)
{
    m_handlers.removeIf([owner](const auto& it) { return it.value().owner == owner; });
}

void Dispatcher::deliver(QByteArrayView body)
{
    deliver(protocol::WireMessage::fromBody(body));
}

void Dispatcher::deliver(const protocol::WireMessage& message)
{
    if (m_stopped) {
        return;
    }
    const auto it = m_handlers.constFind(message.code());
    if (it == m_handlers.cend()) {
        return;
    }
    // The entry is copied now, so a later on(), remove() or removeOwner() does not change the
    // handler this message gets.
    m_queue.push_back(Item{message, it.value()});
    if (!m_running) {
        drain();
    }
}

void Dispatcher::stop()
{
    m_stopped = true;
    m_queue.clear();
}

void Dispatcher::drain()
{
    m_running = true;
    while (!m_stopped && !m_queue.empty()) {
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        // hasOwner tells "registered without an owner" apart from "owner destroyed", where the
        // QPointer has become null.
        if (item.entry.hasOwner && !item.entry.owner) {
            continue;
        }
        if (item.entry.sync) {
            item.entry.sync(item.message);
            continue;
        }
        QCoro::Task<> task = runAsync(std::move(item.entry.async), std::move(item.message));
        if (!task.isReady()) {
            // The rest of the queue runs once this handler has finished.
            drainAsync(std::move(task));
            return;
        }
    }
    // Reached only when the queue is empty or the dispatcher is stopped; a suspended handler
    // returns above with m_running still true, so deliver keeps queueing instead of draining
    // alongside it.
    m_running = false;
}

QCoro::Task<> Dispatcher::runAsync(AsyncHandler handler, protocol::WireMessage message)
{
    // A lambda coroutine reads its captures from the lambda object after every wait: keep it here
    // until the handler has finished.
    co_await handler(std::move(message));
}

QCoro::Task<> Dispatcher::drainAsync(QCoro::Task<> pending)
{
    const std::weak_ptr<char> alive = m_alive;
    co_await pending;
    if (!alive.expired()) {
        drain();
    }
}

} // namespace hq::connection

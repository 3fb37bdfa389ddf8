#include "eventdispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hq::server {

namespace {

// Ready descriptors taken per pass; more wait for the next pass, which comes at once.
constexpr int EventsPerPass = 512;

qint64 now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A very coarse timer keeps whole seconds, as Qt's own loops keep them.
qint64 effectiveInterval(qint64 interval, Qt::TimerType type)
{
    if (type != Qt::VeryCoarseTimer) {
        return interval;
    }
    return std::max<qint64>(1000, (interval + 500) / 1000 * 1000);
}

} // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject* parent)
    : QAbstractEventDispatcher(parent)
    , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_epoll < 0 || m_wake < 0) {
        qFatal("the event loop cannot start: %s", strerror(errno));
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    ::close(m_wake);
    ::close(m_epoll);
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted = false;
    Q_EMIT awake();
    QCoreApplication::sendPostedEvents();

    // An event posted from here on wakes the wait below through the event descriptor.
    const bool canWait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !m_interrupted;
    int timeout = 0;
    if (canWait) {
        timeout = untilFirstTimer();
        Q_EMIT aboutToBlock();
    }
    epoll_event events[EventsPerPass];
    int ready = ::epoll_wait(m_epoll, events, EventsPerPass, timeout);
    if (ready < 0) {
        ready = 0; // a signal: the pass ends as if nothing was ready
    }
    if (canWait) {
        Q_EMIT awake();
    }

    int handled = 0;
    for (int i = 0; i < ready && !m_interrupted; ++i) {
        const int fd = events[i].data.fd;
        const uint32_t what = events[i].events;
        if (fd == m_wake) {
            // Drained before the flag is cleared: a wake-up between the two finds the flag still set
            // and writes nothing, but its event is sent at the start of the next pass, before any wait.
            eventfd_t value = 0;
            ::eventfd_read(m_wake, &value);
            m_wakePending = false;
            continue;
        }
        // Level-triggered: what is skipped now is reported again on the next pass.
        if (flags.testFlag(QEventLoop::ExcludeSocketNotifiers)) {
            continue;
        }
        // Each notifier is looked up afresh: handling one may have removed or replaced the next.
        if (what & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
            activate(fd, QSocketNotifier::Read);
            ++handled;
        }
        if (what & (EPOLLOUT | EPOLLHUP | EPOLLERR)) {
            activate(fd, QSocketNotifier::Write);
            ++handled;
        }
        if (what & EPOLLPRI) {
            activate(fd, QSocketNotifier::Exception);
            ++handled;
        }
    }
    if (!flags.testFlag(QEventLoop::X11ExcludeTimers) && !m_interrupted) {
        handled += activateTimers();
    }
    return handled > 0;
}

QSocketNotifier*& EpollEventDispatcher::slot(Watched& watched, int type)
{
    switch (type) {
    case QSocketNotifier::Read:
        return watched.read;
    case QSocketNotifier::Write:
        return watched.write;
    default:
        return watched.exception;
    }
}

void EpollEventDispatcher::watch(int fd, Watched& watched)
{
    epoll_event event{};
    event.data.fd = fd;
    event.events =
        (watched.read ? EPOLLIN : 0u) | (watched.write ? EPOLLOUT : 0u) | (watched.exception ? EPOLLPRI : 0u);
    if (event.events == 0) {
        // The descriptor may be closed already, which has taken it out of the set.
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &event);
        m_fds.erase(fd);
        return;
    }
    if (::epoll_ctl(m_epoll, watched.added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0) {
        // Closed and its number taken again before the notifier went: watched afresh.
        if (errno == ENOENT && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0) {
            watched.added = true;
            return;
        }
        if (errno == EEXIST && ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0) {
            watched.added = true;
            return;
        }
        qWarning("event loop: cannot watch descriptor %d: %s", fd, strerror(errno));
        return;
    }
    watched.added = true;
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    Watched& watched = m_fds[fd];
    QSocketNotifier*& taken = slot(watched, notifier->type());
    if (taken && taken != notifier) {
        qWarning("event loop: descriptor %d already has a notifier of this type", fd);
        return;
    }
    taken = notifier;
    watch(fd, watched);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const auto it = m_fds.find(fd);
    if (it == m_fds.end()) {
        return;
    }
    QSocketNotifier*& taken = slot(it->second, notifier->type());
    if (taken != notifier) {
        return;
    }
    taken = nullptr;
    watch(fd, it->second);
}

void EpollEventDispatcher::activate(int fd, int type)
{
    const auto it = m_fds.find(fd);
    if (it == m_fds.end()) {
        return;
    }
    if (QSocketNotifier* notifier = slot(it->second, type)) {
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
    }
}

int EpollEventDispatcher::untilFirstTimer() const
{
    if (m_timerQueue.empty()) {
        return -1;
    }
    const qint64 wait = m_timerQueue.begin()->first - now();
    if (wait <= 0) {
        return 0;
    }
    // Rounded up: a wait that ends early only comes back to wait again.
    return int(std::min<qint64>((wait + 999'999) / 1'000'000, std::numeric_limits<int>::max()));
}

int EpollEventDispatcher::activateTimers()
{
    const qint64 at = now();
    // Those due now, each once: one started or restarted by a handler waits for the next pass.
    std::vector<std::pair<qint64, int>> due;
    for (auto it = m_timerQueue.begin(); it != m_timerQueue.end() && it->first <= at; ++it) {
        due.push_back(*it);
    }
    int fired = 0;
    for (const auto& [when, id] : due) {
        const auto it = m_timers.find(id);
        // Stopped, or started again, by the handler of one before it.
        if (it == m_timers.end() || it->second.due != when) {
            continue;
        }
        Timer& timer = it->second;
        m_timerQueue.erase({when, id});
        const qint64 step = effectiveInterval(timer.interval, timer.type) * 1'000'000;
        // A missed interval is skipped, not caught up with a burst.
        timer.due = when + step > at ? when + step : at + step;
        m_timerQueue.insert({timer.due, id});
        QTimerEvent event(id);
        QCoreApplication::sendEvent(timer.object, &event);
        ++fired;
    }
    return fired;
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    unregisterTimer(timerId);
    Timer timer{interval, timerType, object, now() + effectiveInterval(interval, timerType) * 1'000'000};
    m_timerQueue.insert({timer.due, timerId});
    m_timers.emplace(timerId, timer);
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    const auto it = m_timers.find(timerId);
    if (it == m_timers.end()) {
        return false;
    }
    m_timerQueue.erase({it->second.due, timerId});
    m_timers.erase(it);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object)
{
    bool any = false;
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.object == object) {
            m_timerQueue.erase({it->second.due, it->first});
            it = m_timers.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> list;
    for (const auto& [id, timer] : m_timers) {
        if (timer.object == object) {
            list.append(TimerInfo(id, int(timer.interval), timer.type));
        }
    }
    return list;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const auto it = m_timers.find(timerId);
    if (it == m_timers.end()) {
        return -1;
    }
    return int(std::max<qint64>(0, (it->second.due - now()) / 1'000'000));
}

void EpollEventDispatcher::wakeUp()
{
    if (!m_wakePending.exchange(true)) {
        ::eventfd_write(m_wake, 1);
    }
}

void EpollEventDispatcher::interrupt()
{
    m_interrupted = true;
    wakeUp();
}

} // namespace hq::server

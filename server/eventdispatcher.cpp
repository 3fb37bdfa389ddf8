#include "eventdispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <private/qtimerinfo_unix_p.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hq::server {

namespace {

// Ready descriptors taken per pass; more wait for the next pass, which comes at once.
constexpr int EventsPerPass = 512;

int millisecondsFrom(const timespec& wait)
{
    const qint64 ms = qint64(wait.tv_sec) * 1000 + (wait.tv_nsec + 999'999) / 1'000'000;
    return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
}

} // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject* parent)
    : QAbstractEventDispatcher(parent)
    , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_timers(std::make_unique<QTimerInfoList>())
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
    qDeleteAll(*m_timers);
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
        timespec wait{};
        timeout = m_timers->timerWait(wait) ? millisecondsFrom(wait) : -1;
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
        handled += m_timers->activateTimers();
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

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    m_timers->registerTimer(timerId, interval, timerType, object);
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    return m_timers->unregisterTimer(timerId);
}

bool EpollEventDispatcher::unregisterTimers(QObject* object)
{
    return m_timers->unregisterTimers(object);
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject* object) const
{
    return m_timers->registeredTimers(object);
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    return m_timers->timerRemainingTime(timerId);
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

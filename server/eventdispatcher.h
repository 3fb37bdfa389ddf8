#pragma once

#include <QAbstractEventDispatcher>

#include <atomic>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hq::server {

// An event loop on epoll. Qt's own loops hand the kernel every watched socket on every pass (poll)
// and walk them all again after it, so with ten thousand members connected, each pinging twice a
// second, the protocol thread spent its time on the connections that had nothing to say. Here a
// pass costs what is ready, not what is open. Posted events are sent as Qt's own loops send them,
// and timers keep Qt's rules: each fires at most once a pass, a missed interval is skipped rather
// than caught up, and a very coarse one keeps whole seconds.
class EpollEventDispatcher final : public QAbstractEventDispatcher
{
    Q_OBJECT

public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    struct Watched
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
        bool added = false;
    };

    struct Timer
    {
        qint64 interval = 0; // milliseconds
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        qint64 due = 0; // nanoseconds on the steady clock
    };

    QSocketNotifier*& slot(Watched& watched, int type);
    void watch(int fd, Watched& watched);
    void activate(int fd, int type);
    // Milliseconds until the first timer is due; -1 with none.
    int untilFirstTimer() const;
    int activateTimers();

    int m_epoll = -1;
    int m_wake = -1;
    std::unordered_map<int, Watched> m_fds;
    std::unordered_map<int, Timer> m_timers;
    std::set<std::pair<qint64, int>> m_timerQueue; // (due, id), soonest first
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_wakePending{false};
};

} // namespace hq::server

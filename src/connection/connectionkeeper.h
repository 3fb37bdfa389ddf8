#pragma once

#include "httpget.h"
#include "protocol/buildconstants.h"
#include "session.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace hq::connection {

// The progress window of a reconnection, as the cycle sees it.
class ReconnectProgress
{
public:
    ReconnectProgress() = default;
    virtual ~ReconnectProgress() = default;

protected:
    // Copied only as a whole implementation, never through the interface (no slicing).
    ReconnectProgress(const ReconnectProgress&) = default;
    ReconnectProgress& operator=(const ReconnectProgress&) = default;
    ReconnectProgress(ReconnectProgress&&) = default;
    ReconnectProgress& operator=(ReconnectProgress&&) = default;

public:
    virtual void setProgress(int value) = 0;
    virtual void finish() = 0;
    // Goes when the progress window goes; the cycle checks it after every wait.
    virtual QObject* lifetime() = 0;
};

// What the cycle needs from the windows; set by the program, or by a test.
struct KeeperUi
{
    // "Software Upgrade" question; true for Yes.
    std::function<QCoro::Task<bool>()> askUpgrade;
    std::function<void(const QUrl&)> openInBrowser;
    // Shows the progress window in front of the given window (may be null).
    std::function<ReconnectProgress*(WindowHandle* inFrontOf)> showProgress;
};

// Finds the server, connects, keeps the connection alive and reconnects when it drops.
class ConnectionKeeper : public QObject
{
    Q_OBJECT

public:
    enum class Status
    {
        Connecting,  // looking for the service
        Unreachable, // the service could not be reached; trying again
        Connected,
    };
    Q_ENUM(Status)

    static constexpr int TickMilliseconds = 500;
    // The longest one connection attempt may take.
    static constexpr int AttemptMilliseconds = 500;

    ConnectionKeeper(ClientSession& session, KeeperUi ui, QObject* parent = nullptr);

    // Starts the connection timer and runs its first tick at once.
    void start();
    // The address document already asked for (at the program's start, while its windows are built):
    // the first cycle takes its answer instead of asking again. Owned by the keeper from now on.
    void useFirstDocument(HttpGet* fetch);
    void stop();
    bool isCycling() const { return m_cycling; }
    Status status() const { return m_status; }

    // One tick of the connection timer: a keep-alive, or a connect cycle when the connection is down.
    void tick();
    QCoro::Task<> connectCycle();

Q_SIGNALS:
    void statusChanged(hq::connection::ConnectionKeeper::Status status);

private:
    QCoro::Task<std::optional<QString>> fetchDocument();
    void setStatus(Status status);

    ClientSession& m_session;
    KeeperUi m_ui;
    QTimer m_timer;
    bool m_cycling = false;
    Status m_status = Status::Connecting;
    QString m_fetchError;
    QPointer<HttpGet> m_firstDocument;
};

} // namespace hq::connection

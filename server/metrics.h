#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>

class QTcpSocket;

namespace hq::server {

class Listener;

// What the service counts for Prometheus. The counters are process-wide, as a client library's
// default registry is: a process runs one service, and hooks in every piece stay one line. Each is a
// relaxed atomic, so counting costs the protocol thread a few nanoseconds and no lock.
enum class LoginOutcome
{
    Good,
    Bad,
    Verify,
    Suspended,
    TakenUp,
    Count_
};

enum class RequestFamily
{
    Account,
    KeepAlive,
    NewMember,
    EditProfile,
    NewListing,
    EditListing,
    ChangePhotos,
    MainWindow,
    Lists,
    Other,
    Count_
};

enum class Limit
{
    ConnectionSlots,
    LoginBackOff,
    MailQuota,
    ProfileQuota,
    UploadQuota,
    UnverifiedNames,
    Count_
};

// The family of a request by its code's prefix (NL_, EP_, ...).
RequestFamily requestFamily(const QString& code);

// Buckets of a latency in seconds, as Prometheus's histograms count them (each bucket holds what is at
// most its bound; the text adds them up).
class LatencyHistogram
{
public:
    static constexpr std::array<double, 12> Bounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                   0.05,   0.1,   0.25,   0.5,   1,    2.5};
    // `times` requests that took the same time (a run answered together).
    void observe(std::chrono::nanoseconds elapsed, quint64 times = 1);
    void write(QByteArray& out, const QByteArray& name, const QByteArray& labels) const;

private:
    std::array<std::atomic<quint64>, Bounds.size() + 1> m_buckets{};
    std::atomic<quint64> m_sumNanoseconds{0};
};

struct Metrics
{
    std::array<std::atomic<quint64>, size_t(LoginOutcome::Count_)> logins{};
    std::array<LatencyHistogram, size_t(RequestFamily::Count_)> requests;
    std::array<std::atomic<quint64>, size_t(Limit::Count_)> refusals{};
    std::atomic<quint64> photosStored{0};
    std::atomic<quint64> photosRefused{0};
    std::atomic<quint64> photoBytesReceived{0};
    std::atomic<quint64> photoBytesStored{0};
    std::atomic<quint64> databaseErrors{0};
    std::atomic<quint64> databaseReconnects{0};
    LatencyHistogram statements;
    std::atomic<quint64> membersLoggedOutByModeration{0};

    // The counters in the text exposition format.
    QByteArray text() const;
};

Metrics& metrics();

// The one-line hooks.
inline void countLogin(LoginOutcome outcome)
{
    metrics().logins[size_t(outcome)].fetch_add(1, std::memory_order_relaxed);
}
inline void countRefusal(Limit limit, quint64 count = 1)
{
    metrics().refusals[size_t(limit)].fetch_add(count, std::memory_order_relaxed);
}
inline void countDatabaseError()
{
    metrics().databaseErrors.fetch_add(1, std::memory_order_relaxed);
}
inline void countDatabaseReconnect()
{
    metrics().databaseReconnects.fetch_add(1, std::memory_order_relaxed);
}
void countPhoto(bool stored, qint64 storedBytes);
inline void countPhotoBytes(qint64 bytes)
{
    metrics().photoBytesReceived.fetch_add(quint64(bytes), std::memory_order_relaxed);
}

// Times its scope into a histogram.
class ScopeTimer
{
public:
    explicit ScopeTimer(LatencyHistogram& into)
        : m_into(into)
        , m_start(std::chrono::steady_clock::now())
    {}
    ~ScopeTimer() { m_into.observe(std::chrono::steady_clock::now() - m_start); }
    Q_DISABLE_COPY_MOVE(ScopeTimer)

private:
    LatencyHistogram& m_into;
    std::chrono::steady_clock::time_point m_start;
};

inline LatencyHistogram& statementLatency()
{
    return metrics().statements;
}
inline LatencyHistogram& requestLatency(const QString& code)
{
    return metrics().requests[size_t(requestFamily(code))];
}

// Helpers for the lines of one metric.
void writeHeader(QByteArray& out, const char* name, const char* type, const char* help);
void writeSample(QByteArray& out, const char* name, const QByteArray& labels, double value);
// A label value escaped as the format asks (backslash, quote, line feed).
QByteArray labelValue(const QString& value);

// GET /metrics on its own address, never on the public web host: the counters above and the gauges
// that `gauges` writes at each scrape. Few connections, each closed after its answer.
class MetricsEndpoint final : public QObject
{
    Q_OBJECT

public:
    MetricsEndpoint(std::function<QByteArray()> gauges, int reservedDescriptors, QObject* parent = nullptr);
    ~MetricsEndpoint() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

private:
    void accept(QTcpSocket* socket);
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QByteArray& body, bool head);

    std::function<QByteArray()> m_gauges;
    std::unique_ptr<Listener> m_listener;
};

// "ADDR:PORT" or "[v6]:PORT" for --metrics.
bool parseMetricsAddress(const QString& text, QHostAddress* address, quint16* port);

} // namespace hq::server

#include "eventdispatcher.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

using hq::server::EpollEventDispatcher;

// The service's event loop on epoll, on a thread of its own as the service runs it: timers, sockets,
// events posted from another thread, deferred deletes, and leaving the loop.
class TestEventDispatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void timersFireInTimeAndStopWhenStopped();
    void socketsAreServedAndTheirNotifiersFollowThem();
    void anEventFromAnotherThreadWakesTheLoop();

private:
    // Runs f on the loop's thread and waits for it.
    template <typename F> void onLoop(F&& f)
    {
        QMetaObject::invokeMethod(m_context.get(), std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
};

void TestEventDispatcher::init()
{
    m_thread = std::make_unique<QThread>();
    m_thread->setEventDispatcher(new EpollEventDispatcher);
    m_thread->start();
    m_context = std::make_unique<QObject>();
    m_context->moveToThread(m_thread.get());
}

void TestEventDispatcher::cleanup()
{
    onLoop([this] { m_context.reset(); });
    m_thread->quit();
    // The loop ends when asked, even with nothing else to wake it.
    QVERIFY(m_thread->wait(5000));
    m_thread.reset();
}

void TestEventDispatcher::timersFireInTimeAndStopWhenStopped()
{
    std::atomic<int> zero{0};
    std::atomic<int> repeats{0};
    std::atomic<qint64> singleAfter{-1};
    std::atomic<int> stopped{0};
    std::atomic<int> remaining{-2};
    QTimer* repeating = nullptr;
    onLoop([&] {
        auto* started = new QElapsedTimer;
        started->start();
        QTimer::singleShot(0, m_context.get(), [&] { ++zero; });
        QTimer::singleShot(60, m_context.get(), [&, started] {
            singleAfter = started->elapsed();
            delete started;
        });
        repeating = new QTimer(m_context.get());
        connect(repeating, &QTimer::timeout, repeating, [&] { ++repeats; });
        repeating->start(5);
        auto* never = new QTimer(m_context.get());
        never->setSingleShot(true);
        connect(never, &QTimer::timeout, never, [&] { ++stopped; });
        never->start(30);
        remaining = never->remainingTime();
        never->stop();
    });
    QTRY_COMPARE(zero.load(), 1);
    QVERIFY(remaining > 0 && remaining <= 30);
    QTRY_VERIFY(singleAfter >= 0);
    QVERIFY2(singleAfter >= 59, qPrintable(QString::number(singleAfter)));
    QTRY_VERIFY(repeats >= 5);
    onLoop([&] { repeating->stop(); });
    const int atStop = repeats;
    QTest::qWait(50);
    QCOMPARE(repeats.load(), atStop);
    QCOMPARE(stopped.load(), 0);
    QCOMPARE(zero.load(), 1);
}

void TestEventDispatcher::socketsAreServedAndTheirNotifiersFollowThem()
{
    // An echo service and its clients, all on the loop: every client hears its own bytes back, then
    // closes, and the service sees each go and deletes its socket later.
    constexpr int Clients = 40;
    std::atomic<int> echoed{0};
    std::atomic<int> gone{0};
    std::atomic<int> deleted{0};
    bool listening = false;
    onLoop([&] {
        auto* server = new QTcpServer(m_context.get());
        listening = server->listen(QHostAddress::LocalHost, 0);
        connect(server, &QTcpServer::newConnection, server, [&, server] {
            while (QTcpSocket* peer = server->nextPendingConnection()) {
                connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write(peer->readAll()); });
                connect(peer, &QTcpSocket::disconnected, peer, [&, peer] {
                    ++gone;
                    connect(peer, &QObject::destroyed, peer, [&] { ++deleted; });
                    peer->deleteLater();
                });
            }
        });
        for (int i = 0; i < Clients; ++i) {
            auto* client = new QTcpSocket(m_context.get());
            const QByteArray hello = "hello " + QByteArray::number(i) + QByteArray(i * 1000, 'x');
            auto* heard = new QByteArray;
            connect(client, &QTcpSocket::connected, client, [client, hello] { client->write(hello); });
            connect(client, &QTcpSocket::readyRead, client, [&, client, hello, heard] {
                *heard += client->readAll();
                if (*heard == hello) {
                    ++echoed;
                    client->disconnectFromHost();
                }
            });
            connect(client, &QObject::destroyed, client, [heard] { delete heard; });
            client->connectToHost(QHostAddress::LocalHost, server->serverPort());
        }
    });
    QVERIFY(listening);
    QTRY_COMPARE(echoed.load(), Clients);
    QTRY_COMPARE(gone.load(), Clients);
    QTRY_COMPARE(deleted.load(), Clients);
}

void TestEventDispatcher::anEventFromAnotherThreadWakesTheLoop()
{
    // Nothing else is due on the loop: only the wake-up can bring each call through.
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer waited;
        waited.start();
        std::atomic<bool> ran{false};
        QMetaObject::invokeMethod(
            m_context.get(), [&] { ran = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(ran.load(), 2000);
        QThread::msleep(5); // the loop goes back to its wait
    }
}

QTEST_GUILESS_MAIN(TestEventDispatcher)
#include "tst_eventdispatcher.moc"

/*
 * Tests HttpGet against a local TCP host that plays a fixed script of writes, pauses and a close,
 * so each case decides exactly how and when the bytes of an answer arrive. ScriptedWebHost records
 * the request and starts its script once the request head's blank line has arrived. Each step is
 * scheduled on a timer tied to the socket. fetch spins the event loop until HttpGet reports it has
 * finished, so host and client run on the same thread. The table rows pair a script with either
 * the expected body or a fragment of the expected error, under a 300 ms limit and 1024-byte bounds
 * on head and body.
 */
#include <connection/httpget.h>

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace hq::connection;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One step of a web host's answer: bytes to write after a pause; an empty step with close set ends
// the connection from the host's side.
struct Step
{
    // Milliseconds to wait, counted from when the previous step ran, or from the end of the
    // request head for the first step.
    int pauseMs = 0;
    QByteArray bytes;
    bool close = false;
};
using Script = QList<Step>;

// A web host of a few lines of its own: reads a request head, then plays its script, step by step.
class ScriptedWebHost : public QObject
{
public:
    // Every accepted socket is parented to the host, so it lives until the host is destroyed. Its
    // reads all append to the one shared m_request.
    explicit ScriptedWebHost(Script script)
        : m_script(std::move(script))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Checked before appending, so the script starts exactly once: on the arrival
                    // that first brings the blank line. Any later bytes only accumulate.
                    const bool complete = m_request.contains("\r\n\r\n");
                    m_request += socket->readAll();
                    if (!complete && m_request.contains("\r\n\r\n")) {
                        play(socket, 0);
                    }
                });
            }
        });
        // Port 0 lets the system pick a free port; url() reads it back through serverPort().
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const { return QUrl(u"http://127.0.0.1:%1/IntPro.txt"_s.arg(m_server.serverPort())); }
    const QByteArray& request() const { return m_request; }

private:
    // Each step's timer writes, then schedules the next step, so pauses add up: pauses of 0, 20
    // and 20 write at about 0, 20 and 40 ms. Past the last step nothing more happens, and the
    // connection stays open unless a Close step ended it.
    void play(QTcpSocket* socket, qsizetype index)
    {
        if (index >= m_script.size()) {
            return;
        }
        const Step& step = m_script.at(index);
        // The step is captured by value. The socket is the timer's context, so steps still pending
        // when the socket is destroyed never run.
        QTimer::singleShot(step.pauseMs, socket, [this, socket, index, step] {
            if (step.close) {
                socket->disconnectFromHost();
                return;
            }
            socket->write(step.bytes);
            // Flushing now puts the bytes on the wire before the next step's pause starts.
            socket->flush();
            play(socket, index + 1);
        });
    }

    QTcpServer m_server;
    Script m_script;
    QByteArray m_request;
};

Step send(const QByteArray& bytes, int pauseMs = 0)
{
    return {pauseMs, bytes, false};
}

// A step that writes nothing and only disconnects from the host's side.
const Step Close{0, {}, true};

// Fetches url; an answer that never finishes, in spite of the time limit, is the failure it shows.
HttpResult fetch(const QUrl& url, HttpLimits limits)
{
    // The 10-second guard is far beyond any time limit used here. A result that never comes
    // therefore shows up as an error string rather than a stalled test.
    HttpGet get(url, limits);
    if (!QTest::qWaitFor([&] { return get.isFinished(); }, 10'000)) {
        return {{}, u"the fetch never finished"_s};
    }
    return get.result();
}

// A coroutine of its own, not a lambda: a lambda's captures go with it before the task resumes.
QCoro::Task<> awaitInto(QUrl url, std::optional<HttpResult>* result)
{
    *result = co_await httpGet(url, {});
}

} // namespace

class TestHttpGet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void requestIsOnePlainGet();
    void nothingListening();
    void awaitedAsATask();
};

void TestHttpGet::answers_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // a part of the reason; empty when the body is the document

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // The body is exactly 15 bytes, matching the declared length.
    QTest::newRow("200 with a length") << Script{send(ok + "Content-Length: 15\r\n\r\n127.0.0.1!#!1.1"), Close}
                                       << "127.0.0.1!#!1.1"_ba << QString();
    // The length says where the document ends: the host need not close, and what follows is not read.
    QTest::newRow("200, the length honoured")
        << Script{send(ok + "Content-Length: 3\r\n\r\nabcdef")} << "abc"_ba << QString();
    // HTTP/1.0 with no length: "ab" and, 20 ms later, "c" are gathered until the close ends the
    // body.
    QTest::newRow("200 without a length, ended by the close")
        << Script{send("HTTP/1.0 200 OK\r\n\r\nab"), send("c", 20), Close} << "abc"_ba << QString();
    // Chunks of 3 and 2 bytes give "abcde". The zero-size chunk ends the document without a close.
    QTest::newRow("200 chunked") << Script{send(ok +
                                                "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")}
                                 << "abcde"_ba << QString();
    // The cuts fall inside the status code, inside a header name and between the two CRLFs that
    // end the head.
    QTest::newRow("200 cut inside the head and the body")
        << Script{send("HTTP/1.1 2"), send("00 OK\r\nContent-Le", 20), send("ngth: 4\r\n\r", 20), send("\nab", 20),
                  send("cd", 20)}
        << "abcd"_ba << QString();
    // The interim 100 head is passed over, and the 200 answer after it supplies the body.
    QTest::newRow("interim 100 first") << Script{send("HTTP/1.1 100 Continue\r\n\r\n" + ok +
                                                      "Content-Length: 2\r\n\r\nok")}
                                       << "ok"_ba << QString();
    QTest::newRow("empty 200") << Script{send(ok + "Content-Length: 0\r\n\r\n")} << QByteArray() << QString();

    // A non-2xx status is an error naming its code and reason; the body it sent is not returned.
    QTest::newRow("404") << Script{send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")} << QByteArray()
                         << u"answered 404 Not Found"_s;
    QTest::newRow("500 with a body") << Script{send("HTTP/1.1 500 Oops\r\nContent-Length: 15\r\n\r\n127.0.0.1!#!1.1")}
                                     << QByteArray() << u"answered 500 Oops"_s;
    // The error quotes the Location value and says the redirect is not followed.
    QTest::newRow("301 refused")
        << Script{send("HTTP/1.1 301 Moved Permanently\r\nLocation: http://elsewhere.example/IntPro.txt\r\n"
                       "Content-Length: 0\r\n\r\n")}
        << QByteArray()
        << u"answered 301 Moved Permanently and sends the client to http://elsewhere.example/IntPro.txt; redirects "
           "are not followed"_s;
    QTest::newRow("302 without a place") << Script{send("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n")}
                                         << QByteArray() << u"sends the client to no address"_s;
    // Only 7 of the 15 declared bytes arrive before the close.
    QTest::newRow("short body, then closed")
        << Script{send(ok + "Content-Length: 15\r\n\r\n127.0.0"), Close} << QByteArray()
        << u"closed the connection before the document was complete"_s;
    // The chunk announces 5 bytes, but only 2 arrive before the close.
    QTest::newRow("chunks cut short") << Script{send(ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nab"), Close}
                                      << QByteArray() << u"before the document was complete"_s;
    QTest::newRow("head cut short") << Script{send("HTTP/1.1 200 OK\r\nContent-"), Close} << QByteArray()
                                    << u"before the document was complete"_s;
    QTest::newRow("closed without a word") << Script{Close} << QByteArray() << u"without answering"_s;
    // Only 3 bytes ever arrive, so the error must come from the declared length alone, not from
    // counting received bytes.
    QTest::newRow("oversize by its length") << Script{send(ok + "Content-Length: 1000000\r\n\r\nabc")} << QByteArray()
                                            << u"the document is larger than 1024 bytes"_s;
    // Neither write exceeds 1024 bytes on its own, but together 800 + 800 = 1600 do.
    QTest::newRow("oversize without a length")
        << Script{send("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(800, 'x')), send(QByteArray(800, 'x'), 20)}
        << QByteArray() << u"the document is larger than 1024 bytes"_s;
    // Each chunk is 0x320 = 800 bytes, so the second one brings the total to 1600, past the 1024
    // bound.
    QTest::newRow("oversize in chunks") << Script{send(ok + "Transfer-Encoding: chunked\r\n\r\n"),
                                                  send("320\r\n" + QByteArray(800, 'x') + "\r\n"),
                                                  send("320\r\n" + QByteArray(800, 'x') + "\r\n", 20)}
                                        << QByteArray() << u"the document is larger than 1024 bytes"_s;
    // A single header line of over 1100 bytes pushes the head past its 1024-byte bound before the
    // head ever ends.
    QTest::newRow("oversize head") << Script{send(ok + "X-Filler: " + QByteArray(1100, 'x') + "\r\n")} << QByteArray()
                                   << u"head is larger than 1024 bytes"_s;
    // The parser takes the status line first, and then the rest of the head, just under the bound by
    // itself, in one piece.
    QTest::newRow("oversize head in pieces")
        << Script{send(ok), send("X-Filler: " + QByteArray(985, 'x') + "\r\nContent-Length: 2\r\n\r\nok", 20)}
        << QByteArray() << u"head is larger than 1024 bytes"_s;
    // The host reads the request and never writes, so only the 300 ms limit can end the fetch.
    QTest::newRow("never answers") << Script{} << QByteArray() << u"no whole answer within 300 ms"_s;
    // Each gap of 200 ms is under the limit, but the whole answer takes about 400 ms. The limit
    // therefore covers the whole answer, not each wait.
    QTest::newRow("trickles past the time") << Script{send(ok), send("Content-Length: 2\r\n", 200), send("\r\nok", 200)}
                                            << QByteArray() << u"no whole answer within 300 ms"_s;
    // The first line is not an HTTP status line.
    QTest::newRow("not HTTP") << Script{send("SSH-2.0-OpenSSH_9.2\r\n\r\n")} << QByteArray() << u"not well-formed"_s;
    // The body text arrives with no status line in front of it.
    QTest::newRow("a body without a head")
        << Script{send("127.0.0.1!#!1.1\r\n\r\n"), Close} << QByteArray() << u"not well-formed"_s;
    // No encoding was asked for, so an encoded body is refused rather than unpacked.
    QTest::newRow("encoded though not asked")
        << Script{send(ok + "Content-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc")} << QByteArray()
        << u"encoded (gzip)"_s;
    // Two Content-Length headers that disagree make the head malformed.
    QTest::newRow("two lengths that differ") << Script{send(ok + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd")}
                                             << QByteArray() << u"not well-formed"_s;
}

// The error column is matched as a substring of the reason. Every failure must also leave the body
// empty.
void TestHttpGet::answers()
{
    QFETCH(Script, script);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    ScriptedWebHost host(script);
    HttpLimits limits;
    // Small limits, so that the rows can exceed them with short scripts.
    limits.timeout = 300ms;
    limits.maxHeadBytes = 1024;
    limits.maxBodyBytes = 1024;
    const HttpResult result = fetch(host.url(), limits);
    if (error.isEmpty()) {
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.body, body);
    } else {
        QVERIFY(!result.ok());
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        QVERIFY(result.body.isEmpty());
    }
}

// Splitting on '\n' leaves each line's '\r' in place, so the comparisons include it.
void TestHttpGet::requestIsOnePlainGet()
{
    ScriptedWebHost host({send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    QVERIFY(fetch(host.url(), {}).ok());
    const QList<QByteArray> lines = host.request().split('\n');
    // The request line carries only the path, with HTTP/1.1.
    QCOMPARE(lines.value(0), "GET /IntPro.txt HTTP/1.1\r"_ba);
    QVERIFY(lines.contains("Host: 127.0.0.1:" + QByteArray::number(host.url().port()) + '\r'));
    QVERIFY(lines.contains("Connection: close\r"_ba));
    // Asked for as it is stored, so that nothing has to be unpacked.
    QVERIFY(!host.request().contains("Accept-Encoding"));
    QVERIFY(host.request().endsWith("\r\n\r\n"));
}

// The port is handed out by the system, then released, so nothing should accept on it when the
// fetch tries.
void TestHttpGet::nothingListening()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const HttpResult result = fetch(QUrl(u"http://127.0.0.1:%1/IntPro.txt"_s.arg(port)), {});
    QVERIFY(!result.ok());
    QVERIFY2(result.error.startsWith(u"cannot reach the web host 127.0.0.1:%1"_s.arg(port)), qPrintable(result.error));
}

// The coroutine is started and not awaited. Its result lands through the pointer while qWaitFor
// runs the event loop.
void TestHttpGet::awaitedAsATask()
{
    ScriptedWebHost host({send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    std::optional<HttpResult> result;
    awaitInto(host.url(), &result);
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10'000));
    QCOMPARE(result->body, "ok"_ba);
}

QTEST_GUILESS_MAIN(TestHttpGet)
#include "tst_httpget.moc"

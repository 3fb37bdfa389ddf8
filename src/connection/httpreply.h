#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace hq::connection {

// Reads the reply to one HTTP/1.x GET as its bytes arrive, within bounds. Only "200" with its whole
// body is a document: a redirect, any other status, a body cut short or one above the bound is a
// failure with a reason a person can act on. Chunked bodies are decoded; interim 1xx replies skipped.
class HttpReplyReader
{
public:
    enum class State
    {
        Reading,
        Done,
        Failed,
    };

    HttpReplyReader(qsizetype maxHeadBytes, qsizetype maxBodyBytes);
    ~HttpReplyReader();
    HttpReplyReader(const HttpReplyReader&) = delete;
    HttpReplyReader& operator=(const HttpReplyReader&) = delete;

    State feed(QByteArrayView bytes);
    // The other side has closed the connection: a body without a length ends here, any other is short.
    State finish();

    State state() const { return m_state; }
    const QByteArray& body() const { return m_body; }
    const QString& error() const { return m_error; }

private:
    struct Parser;

    State parse();
    State checkHead();
    State fail(const QString& error);
    void newParser();

    qsizetype m_maxHeadBytes;
    qsizetype m_maxBodyBytes;
    std::unique_ptr<Parser> m_parser;
    bool m_headChecked = false;
    // Bytes of the head the parser has taken so far.
    qsizetype m_headRead = 0;
    QByteArray m_pending;
    State m_state = State::Reading;
    QByteArray m_body;
    QString m_error;
};

} // namespace hq::connection

#pragma once

#include <QObject>
#include <QString>

namespace hq::connection {

class ClientSession;

// What an exchange that loads and saves something stored has asked and not yet had answered. What
// was asked on a connection that was then lost is never answered: once the connection is back the
// save is sent again, or else the load is started again, so that no window waits for good.
class Unanswered final : public QObject
{
    Q_OBJECT

public:
    explicit Unanswered(ClientSession& session, QObject* parent = nullptr);

    bool isWaiting() const { return m_loading || !m_save.isEmpty(); }
    void setLoading(bool loading) { m_loading = loading; }
    // Sends the save when connected, and keeps it until saveAnswered().
    void sendSave(const QString& body);
    void saveAnswered() { m_save.clear(); }
    void clear();

Q_SIGNALS:
    // A load was lost with its connection: the exchange starts it again.
    void loadLost();

private:
    ClientSession& m_session;
    bool m_loading = false;
    QString m_save;
};

} // namespace hq::connection

#pragma once

#include <connection/registry.h>

#include <QObject>
#include <QStringList>

namespace hq::testsupport {

// A window as the registry and the connection cycle see it, recording what was done to it.
class FakeWindow final : public QObject, public hq::connection::WindowHandle
{
    Q_OBJECT

public:
    explicit FakeWindow(const QString& name, QObject* parent = nullptr);

    QString name() const { return m_name; }
    bool isWindowEnabled() const { return m_enabled; }
    // Every change, in order: "enabled", "disabled", "shown:<owner name>" (empty name for no owner).
    const QStringList& history() const { return m_history; }
    void clearHistory() { m_history.clear(); }

    void setWindowEnabled(bool enabled) override;
    void showInFrontOf(hq::connection::WindowHandle* owner) override;

private:
    QString m_name;
    bool m_enabled = true;
    QStringList m_history;
};

} // namespace hq::testsupport

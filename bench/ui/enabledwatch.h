#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace hq::bench {

// Calls back the moment a control becomes enabled: when the login controls come alive.
class EnabledWatch final : public QObject
{
public:
    EnabledWatch(QWidget* control, std::function<void()> onEnabled);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_control;
    std::function<void()> m_onEnabled;
};

} // namespace hq::bench

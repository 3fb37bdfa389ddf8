#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace hq::testsupport {

// Calls back each time a control becomes enabled again: the login controls coming alive, or a window
// that went inactive for a refresh and has finished it. Widgets only, so that a program timed for its
// start-up links nothing else.
class EnabledWatch final : public QObject
{
public:
    EnabledWatch(QWidget* control, std::function<void()> onEnabled, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_control;
    std::function<void()> m_onEnabled;
};

} // namespace hq::testsupport

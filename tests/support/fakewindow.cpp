/*
 * Stands in for a window behind the WindowHandle interface, keeping its enabled state and
 * appending each call to a history list.
 */
#include "fakewindow.h"

namespace hq::testsupport {

FakeWindow::FakeWindow(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
{}

void FakeWindow::setWindowEnabled(bool enabled)
{
    m_enabled = enabled;
    m_history << (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
}

void FakeWindow::showInFrontOf(hq::connection::WindowHandle* owner)
{
    const auto* fake = dynamic_cast<FakeWindow*>(owner);
    // An owner that is null or not a FakeWindow is recorded as "shown:" with an empty name.
    m_history << QStringLiteral("shown:") + (fake ? fake->name() : QString());
}

} // namespace hq::testsupport

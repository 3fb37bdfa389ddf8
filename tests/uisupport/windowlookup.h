#pragma once

#include <QString>
#include <QWidget>

class QComboBox;

namespace hq::testsupport {

// A visible top-level window by its object name ("frmMain"), as the member sees the windows.
QWidget* topLevel(const QString& name);

template <typename T> T* control(QWidget* window, const char* name)
{
    return window ? window->findChild<T*>(QLatin1String(name)) : nullptr;
}

// The member's pick in a drop-down list, raising its Click handling as a user's choice does; false
// when the list lacks the entry.
bool choose(QComboBox* list, const QString& entry);

} // namespace hq::testsupport

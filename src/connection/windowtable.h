#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hq::connection {

// The program's windows, as the registry and the connection cycle know them.
enum class WindowId
{
    Client,
    Main,
    NewMember,
    Everify,
    NewListing,
    EditListing,
    EditProfile,
    ChangePhotos,
    Import,
};

// One row a window: how it comes to the front, where it returns when it closes, and what a
// reconnection does with it.
struct WindowRow
{
    WindowId id;
    const char* name;
    // Disabled before the window is shown.
    std::optional<WindowId> disables[2];
    // Shown in front of this window when brought to the front.
    std::optional<WindowId> inFrontOf;
    // The window in front again when this one closes.
    std::optional<WindowId> parent;
    // Owner when a reconnection shows the window again, and whether the server is then told who
    // is logged in.
    std::optional<WindowId> ownerAfterReconnect;
    bool tellsServerAfterReconnect;
};

const WindowRow& windowRow(WindowId id);
QString windowName(WindowId id);
// Names are compared exactly, letter case included.
std::optional<WindowId> windowIdFromName(QStringView name);
const QStringList& windowNames();

} // namespace hq::connection

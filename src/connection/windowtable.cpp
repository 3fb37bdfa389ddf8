#include "windowtable.h"

#include <array>

namespace hq::connection {

namespace {

using enum WindowId;

// Sized by its rows: a window added is one row here and its id.
constexpr auto Table = std::to_array<WindowRow>({
    // id, name, disables, in front of, parent, owner after a reconnection, server told
    {Client, "Client", {}, {}, {}, {}, false},
    {Main, "Main", {}, {}, Client, {}, true},
    {NewMember, "NewMember", {}, {}, Client, {}, false},
    {Everify, "Everify", {Client}, Client, Client, Client, false},
    {NewListing, "NewListing", {Main}, Main, Main, Main, true},
    {EditListing, "EditListing", {Main}, Main, Main, Main, true},
    {EditProfile, "EditProfile", {Main}, Main, Main, Main, true},
    {ChangePhotos, "ChangePhotos", {Main, EditListing}, Main, EditListing, EditListing, true},
    {Import, "Import", {Main}, Main, Main, Main, true},
});

} // namespace

const WindowRow& windowRow(WindowId id)
{
    for (const WindowRow& row : Table) {
        if (row.id == id) {
            return row;
        }
    }
    Q_UNREACHABLE();
}

QString windowName(WindowId id)
{
    return QString::fromLatin1(windowRow(id).name);
}

std::optional<WindowId> windowIdFromName(QStringView name)
{
    for (const WindowRow& row : Table) {
        if (name == QLatin1StringView(row.name)) {
            return row.id;
        }
    }
    return std::nullopt;
}

const QStringList& windowNames()
{
    static const QStringList all = [] {
        QStringList out;
        for (const WindowRow& row : Table) {
            out << QString::fromLatin1(row.name);
        }
        return out;
    }();
    return all;
}

} // namespace hq::connection

#include "registry.h"

#include <QObject>

namespace hq::connection {

namespace {

struct Row
{
    QString name;
    QStringList disabled;
    QString owner;
};

const QList<Row>& table()
{
    static const QList<Row> rows = {
        {QStringLiteral("Client"), {}, {}},
        {QStringLiteral("Main"), {}, {}},
        {QStringLiteral("NewMember"), {}, {}},
        {QStringLiteral("Everify"), {QStringLiteral("Client")}, QStringLiteral("Client")},
        {QStringLiteral("NewListing"), {QStringLiteral("Main")}, QStringLiteral("Main")},
        {QStringLiteral("EditListing"), {QStringLiteral("Main")}, QStringLiteral("Main")},
        {QStringLiteral("EditProfile"), {QStringLiteral("Main")}, QStringLiteral("Main")},
        {QStringLiteral("ChangePhotos"),
         {QStringLiteral("Main"), QStringLiteral("EditListing")},
         QStringLiteral("Main")},
    };
    return rows;
}

const Row* find(const QString& name)
{
    for (const Row& row : table()) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

const QStringList& WindowRegistry::names()
{
    static const QStringList all = [] {
        QStringList out;
        for (const Row& row : table()) {
            out << row.name;
        }
        return out;
    }();
    return all;
}

void WindowRegistry::attach(const QString& name, WindowHandle* window, QObject* guard)
{
    m_slots.insert(name, Slot{window, guard});
}

void WindowRegistry::detach(const QString& name, WindowHandle* window)
{
    const auto it = m_slots.constFind(name);
    if (it != m_slots.cend() && it->window == window) {
        m_slots.remove(name);
    }
}

WindowHandle* WindowRegistry::window(const QString& name) const
{
    const auto it = m_slots.constFind(name);
    if (it == m_slots.cend() || !it->guard) {
        return nullptr;
    }
    return it->window;
}

void WindowRegistry::setOpener(const QString& name, Opener opener)
{
    m_openers.emplace(name, std::move(opener));
}

QString WindowRegistry::ownerOf(const QString& name) const
{
    const Row* row = find(name);
    return row ? row->owner : QString();
}

void WindowRegistry::showWindowByName(const QString& name)
{
    const Row* row = find(name);
    if (!row) {
        return;
    }
    for (const QString& behind : row->disabled) {
        if (WindowHandle* w = window(behind)) {
            w->setWindowEnabled(false);
        }
    }
    WindowHandle* target = window(name);
    if (!target) {
        const auto opener = m_openers.constFind(name);
        if (opener != m_openers.cend() && *opener) {
            (*opener)();
        }
        target = window(name);
    }
    if (!target) {
        return;
    }
    target->showInFrontOf(row->owner.isEmpty() ? nullptr : window(row->owner));
    if (m_frozen) {
        target->freezeForReconnect();
    } else {
        target->setWindowEnabled(true);
    }
}

} // namespace hq::connection

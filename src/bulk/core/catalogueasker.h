#pragma once

#include "listingimport.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>

namespace hq::connection {
class ClientSession;
}

namespace hq::listings {
class AddedListings;
}

namespace hq::bulk {

// Asks the service, with the wizard's own list messages, for what the rows name: the categories, the
// sub-categories of each category used, and the specifics of each pair used. The requests go out
// together and the service answers them in order; the answers come back through the session's
// AddedListings, which a wizard or the outbox may be using at the same time.
class CatalogueAsker final : public QObject
{
    Q_OBJECT

public:
    CatalogueAsker(connection::ClientSession& session, listings::AddedListings& added, QObject* parent = nullptr);
    ~CatalogueAsker() override;

    // Exactly one of done or failed follows, unless the asker goes first.
    void ask(const QList<ImportRow>& rows);
    const Catalogue& catalogue() const { return m_catalogue; }

    void setAnswerBound(int milliseconds) { m_bound.setInterval(milliseconds); }

Q_SIGNALS:
    void done();
    void failed(const QString& why);

private:
    void onCategories(const QStringList& entries);
    void onSubCategories(const QStringList& entries);
    void onSpecifics(const std::array<QString, listings::SpecificCount>& names);
    void askSpecifics();
    void finish(const QString& failure);

    connection::ClientSession& m_session;
    listings::AddedListings& m_added;
    QList<QPair<QString, QString>> m_pairs; // category and sub-category of each row that names both
    Catalogue m_catalogue;
    std::deque<QString> m_subCategoriesAsked;
    std::deque<QString> m_specificsAsked;
    QTimer m_bound;
    bool m_running = false;
};

} // namespace hq::bulk

/*
 * Gathers, for a set of import rows, what the service offers them, in three stages: first the
 * categories, then the sub-categories of each used category the service lists, then the specifics
 * of each used pair found among those sub-categories. Each stage's requests go out through
 * AddedListings, and answers are matched to requests by their order, so deques hold what is still
 * awaited. A single-shot timer, restarted at each step, bounds the wait for the next answer, and a
 * dropped connection fails a running ask. m_running gates every answer handler, so answers that
 * arrive after finish are ignored.
 */
#include "catalogueasker.h"

#include "connection/session.h"
#include "listings/core/addedlistings.h"

#include <QCoreApplication>
#include <QSet>
#include <QTcpSocket>

namespace hq::bulk {

namespace {

constexpr auto Family = protocol::ListingFamily::NewListing;
// The one failure text, used for a timeout, a disconnect, or no connection when ask starts.
QString noAnswer()
{
    return QCoreApplication::translate("hq::bulk::CatalogueAsker",
                                       "The service did not answer when asked for its categories. Please check "
                                       "the connection and open the file again.");
}

} // namespace

namespace {

using Asked = listings::AddedListings::Asked;

} // namespace

CatalogueAsker::CatalogueAsker(connection::ClientSession& session, listings::AddedListings& added, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_added(added)
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(15000);
    connect(&m_bound, &QTimer::timeout, this, [this] { finish(noAnswer()); });
    // Acts only while an ask is running; a disconnect between asks is ignored.
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] {
        if (m_running) {
            finish(noAnswer());
        }
    });
}

CatalogueAsker::~CatalogueAsker() = default;

// Clears everything from a previous ask. Each pair is kept once, in row order, and a row missing
// its category or sub-category asks for nothing.
void CatalogueAsker::ask(const QList<ImportRow>& rows)
{
    m_catalogue = Catalogue{};
    m_pairs.clear();
    m_subCategoriesAsked.clear();
    m_specificsAsked.clear();
    QSet<QString> seen;
    for (const ImportRow& row : rows) {
        const QString key = Catalogue::pairKey(row.listing.category, row.listing.subCategory);
        if (!row.listing.category.isEmpty() && !row.listing.subCategory.isEmpty() && !seen.contains(key)) {
            seen.insert(key);
            m_pairs.append({row.listing.category, row.listing.subCategory});
        }
    }
    // With no connection, failed is emitted before ask returns.
    if (!m_session.isConnected()) {
        finish(noAnswer());
        return;
    }
    m_running = true;
    m_bound.start();
    m_added.askList(this, Asked::Categories, protocol::encode(protocol::LoadCategory{Family}),
                    [this](const QStringList& entries, const auto&) { onCategories(entries); });
}

void CatalogueAsker::onCategories(const QStringList& entries)
{
    if (!m_running) {
        return;
    }
    m_bound.start();
    m_catalogue.categories = entries;
    QSet<QString> asked;
    // Example: rows (A,x), (A,y), (B,z) with service categories [A] send one request, for A; B is
    // not listed, so (B,z) never gets specifics.
    for (const auto& [category, subCategory] : std::as_const(m_pairs)) {
        if (entries.contains(category) && !asked.contains(category)) {
            asked.insert(category);
            m_subCategoriesAsked.push_back(category);
            m_added.askList(this, Asked::SubCategories, protocol::encode(protocol::LoadSubCategory{Family, category}),
                            [this](const QStringList& entries, const auto&) { onSubCategories(entries); });
        }
    }
    // If there is no category to ask about, go straight to the specifics stage, which may finish
    // at once.
    if (m_subCategoriesAsked.empty()) {
        askSpecifics();
    }
}

void CatalogueAsker::onSubCategories(const QStringList& entries)
{
    if (!m_running || m_subCategoriesAsked.empty()) {
        return;
    }
    m_bound.start();
    // Answers come in request order, so the front of the deque is the category this list belongs
    // to.
    m_catalogue.subCategories.insert(m_subCategoriesAsked.front(), entries);
    m_subCategoriesAsked.pop_front();
    if (m_subCategoriesAsked.empty()) {
        askSpecifics();
    }
}

void CatalogueAsker::askSpecifics()
{
    for (const auto& [category, subCategory] : std::as_const(m_pairs)) {
        // Only pairs whose sub-category the service listed are asked about; the others get no
        // specifics entry.
        if (m_catalogue.subCategories.value(category).contains(subCategory)) {
            m_specificsAsked.push_back(Catalogue::pairKey(category, subCategory));
            m_added.askList(this, Asked::Specifics,
                            protocol::encode(protocol::LoadSpecifics{Family, category, subCategory}),
                            [this](const QStringList&, const auto& names) { onSpecifics(names); });
        }
    }
    if (m_specificsAsked.empty()) {
        finish({});
    }
}

void CatalogueAsker::onSpecifics(const std::array<QString, listings::SpecificCount>& names)
{
    if (!m_running || m_specificsAsked.empty()) {
        return;
    }
    m_bound.start();
    m_catalogue.specifics.insert(m_specificsAsked.front(), names);
    m_specificsAsked.pop_front();
    if (m_specificsAsked.empty()) {
        finish({});
    }
}

void CatalogueAsker::finish(const QString& failure)
{
    m_running = false;
    m_bound.stop();
    if (failure.isEmpty()) {
        Q_EMIT done();
    } else {
        Q_EMIT failed(failure);
    }
}

} // namespace hq::bulk

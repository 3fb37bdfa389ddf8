#include "catalogueasker.h"

#include "connection/session.h"

#include <QSet>
#include <QTcpSocket>

namespace hq::bulk {

namespace {

constexpr auto Family = protocol::ListingFamily::NewListing;
const QString NoAnswer = QStringLiteral("The service did not answer when asked for its categories. Please check "
                                        "the connection and open the file again.");

} // namespace

CatalogueAsker::CatalogueAsker(connection::ClientSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(15000);
    connect(&m_bound, &QTimer::timeout, this, [this] { finish(NoAnswer); });
    connect(m_session.mainSocket(), &QAbstractSocket::disconnected, this, [this] {
        if (m_running) {
            finish(NoAnswer);
        }
    });
}

CatalogueAsker::~CatalogueAsker()
{
    m_session.dispatcher().removeOwner(this);
}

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
    if (!m_session.isConnected()) {
        finish(NoAnswer);
        return;
    }
    using protocol::CategoryData;
    using protocol::SpecificsData;
    connection::Dispatcher& dispatcher = m_session.dispatcher();
    dispatcher.on<CategoryData>(CategoryData::code(Family, false), this,
                                [this](const CategoryData& data) { onCategories(data.entries); });
    dispatcher.on<CategoryData>(CategoryData::code(Family, true), this,
                                [this](const CategoryData& data) { onSubCategories(data.entries); });
    dispatcher.on<SpecificsData>(SpecificsData::code(Family), this,
                                 [this](const SpecificsData& data) { onSpecifics(data.names); });
    m_running = true;
    m_bound.start();
    m_session.send(protocol::LoadCategory{Family});
}

void CatalogueAsker::onCategories(const QStringList& entries)
{
    if (!m_running) {
        return;
    }
    m_bound.start();
    m_catalogue.categories = entries;
    QSet<QString> asked;
    for (const auto& [category, subCategory] : std::as_const(m_pairs)) {
        if (entries.contains(category) && !asked.contains(category)) {
            asked.insert(category);
            m_subCategoriesAsked.push_back(category);
            m_session.send(protocol::LoadSubCategory{Family, category});
        }
    }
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
    m_catalogue.subCategories.insert(m_subCategoriesAsked.front(), entries);
    m_subCategoriesAsked.pop_front();
    if (m_subCategoriesAsked.empty()) {
        askSpecifics();
    }
}

void CatalogueAsker::askSpecifics()
{
    for (const auto& [category, subCategory] : std::as_const(m_pairs)) {
        if (m_catalogue.subCategories.value(category).contains(subCategory)) {
            m_specificsAsked.push_back(Catalogue::pairKey(category, subCategory));
            m_session.send(protocol::LoadSpecifics{Family, category, subCategory});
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
    m_session.dispatcher().removeOwner(this);
    if (failure.isEmpty()) {
        Q_EMIT done();
    } else {
        Q_EMIT failed(failure);
    }
}

} // namespace hq::bulk

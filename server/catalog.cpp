/*
 * Reads the countries, provinces, cities, categories, sub-categories and their specifics into
 * lists and hashes, from which the lookups then answer without the database. One forward-only
 * query is reused for each SELECT, and each list keeps the name order its query returns. Pairs of
 * names are keyed by key(), which joins them with a NUL character, so that "ab" and "c" do not
 * meet "a" and "bc".
 */
#include "catalog.h"

#include <QSqlError>
#include <QSqlQuery>

namespace hq::server {

bool Catalog::load(const Store& store, QString* error)
{
    QSqlQuery q(store.database());
    q.setForwardOnly(true);
    // On failure the driver's message goes into error and load stops, leaving whatever was read so
    // far.
    const auto select = [&](const char* sql) {
        if (q.exec(QString::fromLatin1(sql))) {
            return true;
        }
        *error = QStringLiteral("cannot read the reference data: %1").arg(q.lastError().text());
        return false;
    };

    if (!select("SELECT name FROM countries ORDER BY name")) {
        return false;
    }
    while (q.next()) {
        m_countries << q.value(0).toString();
    }
    if (!select("SELECT c.name, p.name FROM provinces p JOIN countries c ON c.id = p.country_id ORDER BY p.name")) {
        return false;
    }
    while (q.next()) {
        // Provinces are grouped under their country's name, ordered by province.
        m_provinces[q.value(0).toString()] << q.value(1).toString();
    }
    if (!select("SELECT c.name, p.name, t.name FROM cities t JOIN provinces p ON p.id = t.province_id JOIN countries "
                "c ON c.id = p.country_id ORDER BY t.name")) {
        return false;
    }
    while (q.next()) {
        // Cities are grouped under the country and province pair.
        m_cities[key(q.value(0).toString(), q.value(1).toString())] << q.value(2).toString();
    }
    if (!select("SELECT name FROM categories ORDER BY name")) {
        return false;
    }
    while (q.next()) {
        m_categories << q.value(0).toString();
    }
    if (!select("SELECT c.name, s.name, s.spec1, s.spec2, s.spec3, s.spec4, s.spec5 FROM subcategories s JOIN "
                "categories c ON c.id = s.category_id ORDER BY s.name")) {
        return false;
    }
    while (q.next()) {
        // Columns 2 to 6 hold the five specifics; a NULL one reads as an empty string.
        const QString category = q.value(0).toString();
        const QString sub = q.value(1).toString();
        m_subCategories[category] << sub;
        Specifics s;
        for (int i = 0; i < 5; ++i) {
            s[size_t(i)] = q.value(2 + i).toString();
        }
        // Every loaded sub-category gets an entry here, which is what isCategory tests.
        m_specifics.insert(key(category, sub), s);
    }
    m_terms = store.meta(QStringLiteral("terms"));
    return true;
}

QStringList Catalog::cities(const QString& country, const QString& province) const
{
    // An unknown pair gives an empty list.
    return m_cities.value(key(country, province));
}

bool Catalog::isPlace(const QString& country, const QString& province, const QString& city) const
{
    return m_cities.value(key(country, province)).contains(city);
}

bool Catalog::isCategory(const QString& category, const QString& subCategory) const
{
    return m_specifics.contains(key(category, subCategory));
}

Specifics Catalog::specifics(const QString& category, const QString& subCategory) const
{
    return m_specifics.value(key(category, subCategory));
}

} // namespace hq::server

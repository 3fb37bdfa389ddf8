#pragma once

#include "store.h"

#include <QHash>
#include <QStringList>

namespace hq::server {

// The reference data, read once from the store: it does not change while the service runs.
class Catalog
{
public:
    bool load(const Store& store, QString* error);

    const QStringList& countries() const { return m_countries; }
    QStringList provinces(const QString& country) const { return m_provinces.value(country); }
    QStringList cities(const QString& country, const QString& province) const;
    bool isPlace(const QString& country, const QString& province, const QString& city) const;

    const QStringList& categories() const { return m_categories; }
    QStringList subCategories(const QString& category) const { return m_subCategories.value(category); }
    bool isCategory(const QString& category, const QString& subCategory) const;
    // Five names, empty where the sub-category asks for fewer; all empty for an unknown pair.
    Specifics specifics(const QString& category, const QString& subCategory) const;

    const QString& termsOfUse() const { return m_terms; }

private:
    static QString key(const QString& a, const QString& b) { return a + QChar(0) + b; }

    QStringList m_countries;
    QHash<QString, QStringList> m_provinces;
    QHash<QString, QStringList> m_cities;
    QStringList m_categories;
    QHash<QString, QStringList> m_subCategories;
    QHash<QString, Specifics> m_specifics;
    QString m_terms;
};

} // namespace hq::server

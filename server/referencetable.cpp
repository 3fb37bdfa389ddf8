#include "referencetable.h"

#include "database.h"

namespace hq::server {

qint64 ReferenceTable::addCountry(const QString& code, const QString& name)
{
    return m_db.insertOne(QStringLiteral("INSERT INTO countries (code, name) VALUES (?, ?) ON CONFLICT DO NOTHING "
                                         "RETURNING id"),
                          {code, name});
}

qint64 ReferenceTable::addProvince(qint64 countryId, const QString& code, const QString& name)
{
    return m_db.insertOne(QStringLiteral("INSERT INTO provinces (country_id, code, name) VALUES (?, ?, ?) ON "
                                         "CONFLICT DO NOTHING RETURNING id"),
                          {countryId, code, name});
}

bool ReferenceTable::addCity(qint64 provinceId, const QString& name)
{
    return m_db.execute(QStringLiteral("INSERT INTO cities (province_id, name) VALUES (?, ?) ON CONFLICT DO NOTHING"),
                        {provinceId, name});
}

qint64 ReferenceTable::addCategory(const QString& name)
{
    // A category that is there already gives its id too: DO NOTHING would return no row.
    return m_db.insertOne(QStringLiteral("INSERT INTO categories (name) VALUES (?) ON CONFLICT (name) DO UPDATE SET "
                                         "name = excluded.name RETURNING id"),
                          {name});
}

bool ReferenceTable::addSubCategory(qint64 categoryId, const QString& name, const Specifics& specifics)
{
    QVariantList values{categoryId, name};
    for (const QString& s : specifics) {
        values << s;
    }
    return m_db.execute(QStringLiteral("INSERT INTO subcategories (category_id, name, spec1, spec2, spec3, spec4, "
                                       "spec5) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (category_id, name) DO UPDATE "
                                       "SET spec1 = excluded.spec1, spec2 = excluded.spec2, spec3 = excluded.spec3, "
                                       "spec4 = excluded.spec4, spec5 = excluded.spec5"),
                        values);
}

qint64 ReferenceTable::provinceIdByCode(const QString& code) const
{
    return m_db.firstValue(QStringLiteral("SELECT id FROM provinces WHERE code = ?"), {code}).toLongLong();
}

} // namespace hq::server

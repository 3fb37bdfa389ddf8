#pragma once

#include <QString>

#include <array>

namespace hq::server {

class Database;

// The five specifics a sub-category names, and a listing fills in.
using Specifics = std::array<QString, 5>;

// The places and categories that listings choose from, written by the seed.
class ReferenceTable
{
public:
    explicit ReferenceTable(Database& db)
        : m_db(db)
    {}

    // The new row's id; 0 when it failed or the code is there already.
    qint64 addCountry(const QString& code, const QString& name);
    qint64 addProvince(qint64 countryId, const QString& code, const QString& name);
    bool addCity(qint64 provinceId, const QString& name);
    // The category's id, made or found.
    qint64 addCategory(const QString& name);
    // Made, or its specifics replaced.
    bool addSubCategory(qint64 categoryId, const QString& name, const Specifics& specifics);
    qint64 provinceIdByCode(const QString& code) const;

private:
    Database& m_db;
};

} // namespace hq::server

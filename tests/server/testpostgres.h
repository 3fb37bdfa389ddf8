#pragma once

#include <QString>

// The private PostgreSQL that CTest starts for the run (scripts/postgres, folder in
// HQ_TEST_POSTGRES_DIR). Each test program gets a database of its own, made on first use.
// Empty, with the reason in *why, when there is none.
QString testPostgresUrl(QString* why);
// Empties the program's database (every table, and the collation), so that a case starts fresh.
bool resetTestPostgres(const QString& url, QString* error);
// True when a developer asked for a quick run (HQ_QUICK=1), in which a missing PostgreSQL is a skip.
bool quickRun();

// Gives the program's database URL, or fails the test (skips it in a quick run) when there is none.
#define HQ_REQUIRE_POSTGRES(url)                                                                                       \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        url = testPostgresUrl(&why_);                                                                                  \
        if (url.isEmpty()) {                                                                                           \
            if (quickRun())                                                                                            \
                QSKIP(qPrintable(QStringLiteral("no PostgreSQL in this quick run: ") + why_));                         \
            QFAIL(qPrintable(why_));                                                                                   \
        }                                                                                                              \
        QString reset_;                                                                                                \
        QVERIFY2(resetTestPostgres(url, &reset_), qPrintable(reset_));                                                 \
    } while (false)

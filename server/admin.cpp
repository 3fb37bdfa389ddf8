/*
 * Implements the admin command line. runAdmin parses options and the command, checks its argument
 * count, and finds and opens the store. It then hands the command to an Admin object that writes
 * results to out and errors to err. Admin builds each statement through query, which binds values
 * by position, and run, which reports a database error. Each change goes through inTransaction
 * together with an audited line. Commands return 0 on success, 1 when a member, listing or
 * database step fails, and 2 on bad usage.
 */
#include "admin.h"

#include "moderation.h"
#include "outbox.h"
#include "secretbox.h"
#include "server.h"
#include "store.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <pwd.h>
#include <unistd.h>

namespace hq::server {

namespace {

// Printed to out on --help, and to err after a parse error or a command given the wrong number of
// arguments.
const char* const Usage =
    "Usage: hollowquay-server admin [--data DIR] [--database FILE|URL] [--key-file FILE] COMMAND\n"
    "Commands:\n"
    "  members               every member: listings, verified, suspended, last login\n"
    "  member NAME           a member's profile and listings\n"
    "  suspend NAME          refuse the member's logins and log out its sessions on every instance\n"
    "  unsuspend NAME        allow the member's logins again\n"
    "  remove-listing ID     delete a listing and its photos; its pages are gone at once\n"
    "  reset-password NAME   set a one-time password and write it to the outbox to be mailed\n"
    "  audit [N]             the last N actions of the audit log (default 20)\n";

// Outside text shown on a terminal: no control characters.
QString shown(const QVariant& value)
{
    // The value is converted to text first, so numbers and times go through logSafe as strings; a
    // NULL becomes an empty string.
    return logSafe(value.toString());
}

// Holds references, not copies, to the open store and both streams, so all three must outlive it;
// each command method returns the process exit code.
class Admin
{
public:
    Admin(Store& store, QTextStream& out, QTextStream& err)
        : m_store(store)
        , m_out(out)
        , m_err(err)
    {}

    int members();
    int member(const QString& name);
    int setSuspended(const QString& name, bool suspended);
    int removeListing(const QString& idText);
    int resetPassword(const QString& name, const QString& keyFile, const QString& outboxPath);
    int audit(const QString& countText);

private:
    QSqlQuery query(const QString& sql, const QVariantList& values);
    bool run(QSqlQuery& q);
    std::optional<Member> find(const QString& name);
    bool audited(const QString& action, const QString& target, const QString& detail);
    // Runs the change and its audit line in one transaction: no action without its record.
    bool inTransaction(const std::function<bool()>& change);

    Store& m_store;
    QTextStream& m_out;
    QTextStream& m_err;
};

// Prepares sql on the store's connection and binds values in order to its question marks; the
// caller executes it through run. It is forward-only because every caller reads each row once with
// next.
QSqlQuery Admin::query(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(m_store.database());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : values) {
        q.addBindValue(v);
    }
    return q;
}

// Reports a failure on err with the driver's text, so callers only need to return their exit code.
bool Admin::run(QSqlQuery& q)
{
    if (q.exec()) {
        return true;
    }
    m_err << "hollowquay-server admin: database: " << q.lastError().text() << '\n';
    return false;
}

// An empty name is not looked up. A member that is found but not stored counts as no member, and
// the message is written here, so callers just return 1.
std::optional<Member> Admin::find(const QString& name)
{
    auto member = name.isEmpty() ? std::nullopt : m_store.members().byName(name);
    if (!member || !member->stored) {
        m_err << "hollowquay-server admin: no member is called \"" << logSafe(name) << "\"\n";
        return std::nullopt;
    }
    return member;
}

// Appends one audit row stamped with the UTC time in ISO form and the operator from auditUser; it
// is called inside inTransaction, so the record commits or rolls back with the change.
bool Admin::audited(const QString& action, const QString& target, const QString& detail)
{
    QSqlQuery q = query(QStringLiteral("INSERT INTO audit_log (happened_at, who, action, target, detail) VALUES (?, "
                                       "?, ?, ?, ?)"),
                        {QDateTime::currentDateTimeUtc().toString(Qt::ISODate), auditUser(), action, target,
                         // An empty detail is text, not NULL.
                         detail.isEmpty() ? QStringLiteral("") : detail});
    return run(q);
}

// If change returns false or the commit fails, everything is rolled back and false is returned;
// only a failed begin is reported here, so change must report its own errors.
bool Admin::inTransaction(const std::function<bool()>& change)
{
    if (!m_store.transaction()) {
        m_err << "hollowquay-server admin: cannot begin a transaction\n";
        return false;
    }
    if (!change() || !m_store.commit()) {
        m_store.rollback();
        return false;
    }
    return true;
}

// Lists stored members by name, each with a listing count from a correlated subquery.
int Admin::members()
{
    QSqlQuery q = query(QStringLiteral("SELECT m.username, (SELECT COUNT(*) FROM listings l WHERE l.member_id = m.id), "
                                       "m.verified, m.suspended, m.last_login_at, m.email FROM members m "
                                       "WHERE m.stored <> 0 ORDER BY m.username"),
                        {});
    if (!run(q)) {
        return 1;
    }
    // The header and the rows share one format; negative widths pad on the right, so text columns
    // are left-aligned, while the width 8 right-aligns the count.
    m_out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                 .arg(QStringLiteral("NAME"), -20)
                 .arg(QStringLiteral("LISTINGS"), 8)
                 .arg(QStringLiteral("VERIFIED"), -8)
                 .arg(QStringLiteral("SUSPENDED"), -9)
                 .arg(QStringLiteral("LAST LOGIN"), -20)
                 .arg(QStringLiteral("E-MAIL"));
    while (q.next()) {
        // A nonzero flag prints yes and zero prints an empty cell.
        const auto yes = [&](int column) { return q.value(column).toInt() != 0 ? QStringLiteral("yes") : QString(); };
        // left(19) keeps the first 19 characters of the last login so it fits the 20-wide column;
        // a NULL shows never.
        m_out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(shown(q.value(0)), -20)
                     .arg(q.value(1).toLongLong(), 8)
                     .arg(yes(2), -8)
                     .arg(yes(3), -9)
                     .arg(q.value(4).isNull() ? QStringLiteral("never") : shown(q.value(4)).left(19), -20)
                     .arg(shown(q.value(5)));
    }
    return 0;
}

int Admin::member(const QString& name)
{
    const auto m = find(name);
    if (!m) {
        return 1;
    }
    // The creation and last login times come from a separate query by id; if no row comes back,
    // the command returns 1 with nothing written to err.
    QSqlQuery times = query(QStringLiteral("SELECT created_at, last_login_at FROM members WHERE id = ?"), {m->id});
    if (!run(times) || !times.next()) {
        return 1;
    }
    const MemberProfile& p = m->profile;
    // Labels are padded to 11 characters so the values line up.
    const auto line = [&](const char* label, const QString& value) {
        m_out << QStringLiteral("%1 %2\n").arg(QLatin1String(label), -11).arg(value);
    };
    line("Member", logSafe(p.username));
    line("Name", logSafe(p.firstName + QLatin1Char(' ') + p.lastName));
    line("E-mail", logSafe(p.email));
    line("Phone", logSafe(p.phone));
    // Empty parts keep their comma: an empty province gives "Town, , Country".
    line("Location", logSafe(QStringList{p.cityTown, p.provState, p.country}.join(QStringLiteral(", "))));
    line("Located in", logSafe(p.locatedIn));
    line("Joined", shown(times.value(0)));
    line("Last login", times.value(1).isNull() ? QStringLiteral("never") : shown(times.value(1)));
    line("Verified", m->verified ? QStringLiteral("yes") : QStringLiteral("no"));
    line("Suspended", m->suspended ? QStringLiteral("yes") : QStringLiteral("no"));
    // Drafts and published listings alike, lowest id first, each with its photo count.
    QSqlQuery q =
        query(QStringLiteral("SELECT l.id, l.published, l.title, l.category, l.sub_category, (SELECT COUNT(*) "
                             "FROM photos p WHERE p.listing_id = l.id) FROM listings l WHERE l.member_id = ? "
                             "ORDER BY l.id"),
              {m->id});
    if (!run(q)) {
        return 1;
    }
    m_out << "Listings:\n";
    while (q.next()) {
        // The draft label is padded to the width of published so later columns line up; %3 takes
        // the photo count, and %4 to %6 take category, sub-category and title in that order.
        m_out << QStringLiteral("  %1 %2 %3 photo(s)  %4 / %5  %6\n")
                     .arg(q.value(0).toLongLong(), 8)
                     .arg(q.value(1).toInt() != 0 ? QStringLiteral("published") : QStringLiteral("draft    "))
                     .arg(q.value(5).toInt())
                     .arg(shown(q.value(3)), shown(q.value(4)), shown(q.value(2)));
    }
    return 0;
}

// Sets the flag. On suspension it also deletes the member's grants and offline presence rows and
// records a moderation event. All of this commits with the audit line in one transaction, and
// other instances are notified only afterwards.
int Admin::setSuspended(const QString& name, bool suspended)
{
    const auto m = find(name);
    if (!m) {
        return 1;
    }
    // Taken once, before the transaction, as milliseconds since the epoch for the moderation
    // event.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool done = inTransaction([&] {
        QSqlQuery set =
            query(QStringLiteral("UPDATE members SET suspended = ? WHERE id = ?"), {suspended ? 1 : 0, m->id});
        if (!run(set)) {
            return false;
        }
        if (suspended) {
            // What the member was granted goes too: a verification in progress, photos announced, and a
            // lost session that its address could take up again.
            for (const char* sql :
                 {"DELETE FROM verify_grants WHERE member_id = ?", "DELETE FROM upload_grants WHERE member_id = ?",
                  "DELETE FROM presence WHERE member_id = ? AND online = 0"}) {
                QSqlQuery q = query(QString::fromLatin1(sql), {m->id});
                if (!run(q)) {
                    return false;
                }
            }
            QSqlQuery event = query(
                QStringLiteral("INSERT INTO moderation_events (member_id, happened_at) VALUES (?, ?)"), {m->id, now});
            if (!run(event)) {
                return false;
            }
        }
        return audited(suspended ? QStringLiteral("suspend") : QStringLiteral("unsuspend"), m->profile.username, {});
    });
    if (!done) {
        return 1;
    }
    if (suspended) {
        // The instances holding the member hear it at once, as they hear of a login elsewhere; the
        // event above reaches them within a second if they do not.
        m_store.notify(QString::fromLatin1(SessionsChannelName), QStringLiteral("%1 0").arg(m->id));
        m_out << "suspended " << logSafe(m->profile.username) << ": logins refused, sessions logged out\n";
    } else {
        // Unsuspending sends no notice; logins are simply allowed again.
        m_out << "unsuspended " << logSafe(m->profile.username) << '\n';
    }
    return 0;
}

// The id must parse as a positive integer; a malformed id and an id with no listing get the same
// message.
int Admin::removeListing(const QString& idText)
{
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    const auto listing = ok && id > 0 ? m_store.listings().byId(id) : std::nullopt;
    if (!listing) {
        m_err << "hollowquay-server admin: there is no listing " << logSafe(idText) << '\n';
        return 1;
    }
    // The owner is looked up before the delete, for the audit detail and the output; an owner not
    // found leaves the name empty.
    const auto owner = m_store.members().byId(listing->memberId);
    const QString ownerName = owner ? owner->profile.username : QString();
    const bool done = inTransaction([&] {
        QSqlQuery q = query(QStringLiteral("DELETE FROM listings WHERE id = ?"), {id});
        // Exactly one row must be deleted; if the listing was already gone after the lookup, the
        // transaction rolls back with no audit line and no message on err.
        return run(q) && q.numRowsAffected() == 1 &&
               audited(QStringLiteral("remove-listing"), QString::number(id),
                       QStringLiteral("of %1: %2").arg(ownerName, listing->title));
    });
    if (!done) {
        return 1;
    }
    m_out << "removed listing " << id << " (\"" << logSafe(listing->title) << "\" of " << logSafe(ownerName)
          << ") and its photos\n";
    return 0;
}

// The key file is opened before the database is touched, so a key that cannot be opened changes
// nothing.
int Admin::resetPassword(const QString& name, const QString& keyFile, const QString& outboxPath)
{
    const auto m = find(name);
    if (!m) {
        return 1;
    }
    SecretBox box;
    QString error;
    if (!box.open(keyFile, false, &error)) {
        m_err << "hollowquay-server admin: " << error << '\n';
        return 1;
    }
    // The plain 10-character code goes only to the outbox; the database stores what box.seal
    // returns for it.
    const QString code = SecretBox::randomCode(10);
    const bool done = inTransaction([&] {
        QSqlQuery q = query(QStringLiteral("UPDATE members SET password = ? WHERE id = ?"), {box.seal(code), m->id});
        return run(q) && audited(QStringLiteral("reset-password"), m->profile.username, {});
    });
    if (!done) {
        return 1;
    }
    // The outbox is written after the commit, so a failure here leaves the new password set but
    // undelivered; running the reset again issues a fresh code.
    if (!Outbox(outboxPath).passwordSet(m->profile.username, m->profile.email, code)) {
        m_err << "hollowquay-server admin: the password was set, but the outbox " << outboxPath
              << " cannot be written: run the reset again\n";
        return 1;
    }
    m_out << "set a new password for " << logSafe(m->profile.username) << "; it is in " << outboxPath
          << ", to be mailed\n";
    return 0;
}

// An empty count means the default of 20; text that is not a number, zero, or a negative count is
// a usage error returning 2.
int Admin::audit(const QString& countText)
{
    bool ok = countText.isEmpty();
    const int count = ok ? 20 : countText.toInt(&ok);
    if (!ok || count <= 0) {
        m_err << "hollowquay-server admin: audit takes a number of lines\n";
        return 2;
    }
    // The newest rows are taken by id and then prepended, so they print oldest first. For example,
    // with ids 1 to 30 and N 20, ids 30 down to 11 are read and printed from 11 to 30.
    QSqlQuery q =
        query(QStringLiteral("SELECT happened_at, who, action, target, detail FROM audit_log ORDER BY id DESC "
                             "LIMIT ?"),
              {count});
    if (!run(q)) {
        return 1;
    }
    QStringList lines;
    while (q.next()) {
        // trimmed drops the trailing space left when detail is empty.
        lines.prepend(
            QStringLiteral("%1 %2 %3 %4 %5")
                .arg(shown(q.value(0)), shown(q.value(1)), shown(q.value(2)), shown(q.value(3)), shown(q.value(4)))
                .trimmed());
    }
    for (const QString& line : std::as_const(lines)) {
        m_out << line << '\n';
    }
    return 0;
}

} // namespace

// Uses the login name of the real uid, or "uid N" when the password database has no entry. Under
// sudo, when SUDO_USER differs, the result becomes "SUDO_USER (as user)", for example "admin (as
// root)".
QString auditUser()
{
    const passwd* pw = ::getpwuid(::getuid());
    QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("uid %1").arg(::getuid());
    const QString sudoUser = qEnvironmentVariable("SUDO_USER");
    if (!sudoUser.isEmpty() && sudoUser != user) {
        user = QStringLiteral("%1 (as %2)").arg(sudoUser, user);
    }
    return user;
}

int runAdmin(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    QCommandLineParser parser;
    const QCommandLineOption data(QStringLiteral("data"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption database(QStringLiteral("database"), QString(), QStringLiteral("FILE|URL"));
    const QCommandLineOption keyFile(QStringLiteral("key-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption help(QStringLiteral("help"));
    parser.addOptions({data, database, keyFile, help});
    // A program name is put in front because the parser takes the first element as the program and
    // skips it.
    if (!parser.parse(QStringList{QStringLiteral("hollowquay-server admin")} + arguments)) {
        err << "hollowquay-server admin: " << parser.errorText() << '\n' << Usage;
        return 2;
    }
    const QStringList args = parser.positionalArguments();
    if (parser.isSet(help)) {
        out << Usage;
        return 0;
    }
    const QString command = args.value(0);
    // Number of arguments after the command word; -1 marks audit, whose count is optional, and a
    // command not in the table gets -2.
    static const QHash<QString, int> arity{{QStringLiteral("members"), 0},        {QStringLiteral("member"), 1},
                                           {QStringLiteral("suspend"), 1},        {QStringLiteral("unsuspend"), 1},
                                           {QStringLiteral("remove-listing"), 1}, {QStringLiteral("reset-password"), 1},
                                           {QStringLiteral("audit"), -1}};
    const int wanted = arity.value(command, -2);
    // For example, "member" with no name gives 1 positional argument where 2 are wanted, so usage
    // is printed and 2 returned.
    if (wanted == -2 || (wanted >= 0 && args.size() != wanted + 1) || (wanted == -1 && args.size() > 2)) {
        err << Usage;
        return 2;
    }

    const QString dataDir = parser.isSet(data) ? parser.value(data) : Server::defaultDataDir();
    // The database is chosen from --database first, then HOLLOWQUAY_DATABASE, then
    // hollowquay.sqlite in the data folder.
    QString location = parser.isSet(database) ? parser.value(database) : qEnvironmentVariable("HOLLOWQUAY_DATABASE");
    if (location.isEmpty()) {
        location = dataDir + QStringLiteral("/hollowquay.sqlite");
    }
    // Opening a file that is not there would make a new, empty database.
    if (!Store::isPostgresUrl(location) && !QFile::exists(location)) {
        err << "hollowquay-server admin: there is no database " << location
            << " (give the service's --data folder, or --database)\n";
        return 1;
    }
    Store store;
    QString error;
    if (!store.open(location, &error)) {
        err << "hollowquay-server admin: " << error << '\n';
        return 1;
    }
    Admin admin(store, out, err);
    // Empty when absent, which audit reads as its default count.
    const QString arg = args.value(1);
    if (command == QLatin1String("members")) {
        return admin.members();
    }
    if (command == QLatin1String("member")) {
        return admin.member(arg);
    }
    if (command == QLatin1String("suspend") || command == QLatin1String("unsuspend")) {
        return admin.setSuspended(arg, command == QLatin1String("suspend"));
    }
    if (command == QLatin1String("remove-listing")) {
        return admin.removeListing(arg);
    }
    if (command == QLatin1String("reset-password")) {
        // The key file defaults to secret.key in the data folder, and the outbox is always
        // outbox.log there.
        const QString key = parser.isSet(keyFile) ? parser.value(keyFile) : dataDir + QStringLiteral("/secret.key");
        return admin.resetPassword(arg, key, dataDir + QStringLiteral("/outbox.log"));
    }
    // Only audit is left after the arity check above.
    return admin.audit(arg);
}

} // namespace hq::server

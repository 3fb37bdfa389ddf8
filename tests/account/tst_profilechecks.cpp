/*
 * Table-driven Qt tests pin the profile checks: which failure checkProfile reports first, with its
 * message, focus field and emptied flag; the e-mail format rule; and which typed characters the
 * no-space and phone key filters accept. Each firstFailingCheck row starts from the entry
 * complete() builds and applies one Spoil lambda, so a row names only what it breaks. The edit and
 * wizard passes run the same rows, and three wizard-only rows cover the password confirmation.
 */
#include "account/core/profilechecks.h"

#include <QTest>

#include <functional>

using namespace hq::account;

namespace {

// A profile that passes every check; each row spoils one thing.
ProfileEntry complete(bool wizard)
{
    ProfileEntry entry;
    entry.profile =
        MemberProfile{QStringLiteral("ann"),         QStringLiteral("Secret1"),         QStringLiteral("Ann"),
                      QStringLiteral("Lee"),         QStringLiteral("Canada"),          QStringLiteral("Ontario"),
                      QStringLiteral("Toronto"),     QStringLiteral("a.b@example.com"), QStringLiteral("5551234"),
                      QStringLiteral("the old mill")};
    // Only the wizard fills the confirmation; the edit rows leave it at its default and still
    // expect the complete row to pass.
    if (wizard) {
        entry.confirmPassword = QStringLiteral("Secret1");
    }
    return entry;
}

using Spoil = std::function<void(ProfileEntry&)>;

} // namespace

// QTest columns and QFETCH need the lambda type and the focus enum registered as metatypes.
Q_DECLARE_METATYPE(Spoil)
Q_DECLARE_METATYPE(ProfileInput)

class ProfileChecksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstFailingCheck_data();
    void firstFailingCheck();
    void emailFormat_data();
    void emailFormat();
    void typedCharacters();
};

void ProfileChecksTest::firstFailingCheck_data()
{
    QTest::addColumn<bool>("wizard");
    QTest::addColumn<Spoil>("spoil");
    QTest::addColumn<QString>("message");
    QTest::addColumn<ProfileInput>("focus");
    QTest::addColumn<bool>("emptied");

    const QString lists = QStringLiteral("You must fill in all of the fields.");
    const QString text = QStringLiteral("You must fill in all of the fields to continue.");
    const QString confirm = QStringLiteral("This field must be the same as the above field.");
    const QString email = QStringLiteral("E-mail must be in the proper format. (eg. someone@example.com)");
    // An empty expected message marks a row that must pass.
    const QString none;

    // The rows pin the order of checks: a list left at <Select> wins over a missing e-mail, and a
    // missing text field wins over a bad e-mail. List failures always focus Country and text
    // failures focus Password, whichever field is missing.
    for (const bool wizard : {false, true}) {
        const char* w = wizard ? "wizard: " : "edit: ";
        // The pass name is put in front of each tag so the two passes give distinct row names.
        auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QString::fromLatin1(w) + QString::fromLatin1(name)));
        };
        row("complete") << wizard << Spoil([](ProfileEntry&) {}) << none << ProfileInput::Username << false;
        row("country <Select>") << wizard << Spoil([](ProfileEntry& e) { e.profile.country = "<Select>"; }) << lists
                                << ProfileInput::Country << false;
        row("town <Select>") << wizard << Spoil([](ProfileEntry& e) { e.profile.cityTown = "<Select>"; }) << lists
                             << ProfileInput::Country << false;
        row("province <Select> and no e-mail") << wizard << Spoil([](ProfileEntry& e) {
            e.profile.provState = "<Select>";
            e.profile.email.clear();
        }) << lists << ProfileInput::Country << false;
        // Only the <Select> placeholder counts as an unfilled list: an empty country passes every
        // check.
        row("a list never filled is not caught") << wizard << Spoil([](ProfileEntry& e) { e.profile.country.clear(); })
                                                 << none << ProfileInput::Username << false;
        row("no password") << wizard << Spoil([](ProfileEntry& e) { e.profile.password.clear(); }) << text
                           << ProfileInput::Password << false;
        row("no phone") << wizard << Spoil([](ProfileEntry& e) { e.profile.phone.clear(); }) << text
                        << ProfileInput::Password << false;
        row("no located in") << wizard << Spoil([](ProfileEntry& e) { e.profile.locatedIn.clear(); }) << text
                             << ProfileInput::Password << false;
        row("no last name, bad e-mail") << wizard << Spoil([](ProfileEntry& e) {
            e.profile.lastName.clear();
            e.profile.email = "nowhere";
        }) << text << ProfileInput::Password
                                        << false;
        row("bad e-mail") << wizard << Spoil([](ProfileEntry& e) { e.profile.email = "ann@example"; }) << email
                          << ProfileInput::Email << false;
    }
    QTest::newRow("wizard: no confirmation") << true << Spoil([](ProfileEntry& e) { e.confirmPassword = QString(); })
                                             << text << ProfileInput::Password << false;
    // The mismatch wins over the bad e-mail; the two confirmation rows are the only ones that
    // expect the focused field emptied.
    QTest::newRow("wizard: confirmation differs, bad e-mail") << true << Spoil([](ProfileEntry& e) {
        e.confirmPassword = "Secret2";
        e.profile.email = "x";
    }) << confirm << ProfileInput::ConfirmPassword << true;
    // The stored password is case-sensitive: a slip of the Shift key is what the confirmation catches.
    QTest::newRow("wizard: confirmation differs in case only")
        << true << Spoil([](ProfileEntry& e) { e.confirmPassword = "secret1"; }) << confirm
        << ProfileInput::ConfirmPassword << true;
}

void ProfileChecksTest::firstFailingCheck()
{
    QFETCH(bool, wizard);
    QFETCH(Spoil, spoil);
    QFETCH(QString, message);
    QFETCH(ProfileInput, focus);
    QFETCH(bool, emptied);

    ProfileEntry entry = complete(wizard);
    spoil(entry);
    const std::optional<ProfileCheckFailure> failure = checkProfile(entry);
    // checkProfile must return nothing exactly when no message is expected; on a failure, all
    // three fields must match.
    QCOMPARE(failure.has_value(), !message.isEmpty());
    if (failure) {
        QCOMPARE(failure->message, message);
        QCOMPARE(failure->focus, focus);
        QCOMPARE(failure->emptyFocused, emptied);
    }
}

void ProfileChecksTest::emailFormat_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << "ann@example.com" << true;
    QTest::newRow("dots before the @") << "a.n.n@example.com" << true;
    // As pinned, the rule needs one @ and exactly one dot after it; parts may be empty, so "@."
    // passes, and dots before the @ are not counted.
    QTest::newRow("empty parts") << "@." << true;
    QTest::newRow("two dots after the @") << "ann@mail.example.com" << false;
    QTest::newRow("no dot after the @") << "ann.lee@example" << false;
    QTest::newRow("two @") << "ann@lee@example.com" << false;
    QTest::newRow("no @") << "ann.example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void ProfileChecksTest::emailFormat()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(isEmailFormatValid(address), valid);
}

void ProfileChecksTest::typedCharacters()
{
    QVERIFY(!noSpaceAccepts(u' '));
    // Tab and punctuation, @ included, pass the no-space filter; only the space is refused.
    for (const QChar c : QStringLiteral("aZ9-_.@!\t")) {
        QVERIFY2(noSpaceAccepts(c), qPrintable(QString(c)));
    }
    QString phone;
    // Scans ASCII in code order, so the collected string is the phone filter's whole ASCII set in
    // that order, and adding or dropping any accepted character changes it.
    for (char16_t code = 0; code < 128; ++code) {
        if (phoneKeyAccepts(QChar(code))) {
            phone += QChar(code);
        }
    }
    QCOMPARE(phone, QStringLiteral("\b\t\f%&'(.0123456789"));
    QVERIFY(!phoneKeyAccepts(QChar(0x0660))); // digits of other scripts are not digits here
}

QTEST_MAIN(ProfileChecksTest)
#include "tst_profilechecks.moc"

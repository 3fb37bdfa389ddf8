#include "handlers.h"
#include "logging.h"
#include "outbox.h"
#include "secretbox.h"

namespace hq::server {

using connection::WireMessage;

namespace {

void onReconnect(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    if (ctx.isSessionMember(c, name)) {
        return;
    }
    const auto member = name.isEmpty() ? std::nullopt : ctx.store.memberByName(name);
    if (member && ctx.sessions.mayTakeUp(member->id, c.peer())) {
        ctx.logIn(c, *member, false);
        return;
    }
    // Only the member's own lost connection may be taken up again; everyone else logs in anew,
    // on a new connection: the client ends on LOGOUT.
    ctx.endSession(c, true);
    c.send(QStringLiteral("LOGOUT"));
    c.close();
}

void onLogin(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    // Longer than any user name, so that a long one stays unknown; what is kept stays small.
    const QString name = m.field(1).left(64);
    const auto member = name.isEmpty() ? std::nullopt : ctx.store.memberByName(name);
    const QString stored = member && member->stored ? ctx.passwordOf(*member) : QString();
    const bool right = !stored.isEmpty() && SecretBox::equalSecrets(stored, m.field(2));
    // After failed attempts for this name or from this address, the attempt waits unanswered, and
    // everything this connection sent after it waits too; other connections go on. Only the name and
    // the outcome wait with it.
    const auto wait = ctx.limits.loginWait(name, c.peer());
    if (wait.count() > 0) {
        c.holdLogin(HeldLogin{name, right}, wait);
        return;
    }
    finishLogin(ctx, c, HeldLogin{name, right});
}

void onLogout(ServiceContext& ctx, ClientConnection& c, const WireMessage&)
{
    ctx.endSession(c, true);
}

void onRequestPass(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    const auto member = name.isEmpty() ? std::nullopt : ctx.store.memberByName(name);
    if (!member || !member->stored || !ctx.limits.allowMemberMail(member->id, MailKind::PasswordReset) ||
        !ctx.limits.allowMail(c.peer(), c.quota())) {
        return;
    }
    if (!ctx.outbox.passwordReset(member->profile.username, member->profile.email)) {
        qCWarning(lcOutbox).noquote() << "outbox: cannot write to" << ctx.outbox.path();
        return;
    }
    qCInfo(lcOutbox).noquote() << "outbox: a password reset for" << logSafe(member->profile.username) << "is waiting";
}

void onVerifyCheck(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    const auto member = name.isEmpty() ? std::nullopt : ctx.store.memberByName(name);
    // The code alone is no proof: this client must have given the right password just before.
    if (!member || !ctx.sessions.verificationGranted(member->id, c.peer())) {
        c.send(QStringLiteral("EVERIFYBAD"));
        return;
    }
    const QString code = m.field(2).trimmed().toUpper();
    const bool right =
        member->verified || (!member->verifyCode.isEmpty() && SecretBox::equalSecrets(code, member->verifyCode));
    if (!right) {
        ctx.sessions.wrongCode(member->id);
        c.send(QStringLiteral("EVERIFYBAD"));
        return;
    }
    ctx.sessions.endVerification(member->id);
    if (!member->verified && !ctx.store.markVerified(member->id)) {
        c.send(QStringLiteral("EVERIFYBAD"));
        return;
    }
    ctx.logIn(c, *member, true);
}

void onRequestVerify(ServiceContext& ctx, ClientConnection& c, const WireMessage& m)
{
    const QString name = m.field(1);
    const auto member = name.isEmpty() ? std::nullopt : ctx.store.memberByName(name);
    if (!member || member->verified) {
        return;
    }
    if (!ctx.sessions.verificationGranted(member->id, c.peer()) ||
        !ctx.limits.allowMemberMail(member->id, MailKind::Verification)) {
        return;
    }
    ctx.issueVerifyCode(c, *member);
}

} // namespace

void finishLogin(ServiceContext& ctx, ClientConnection& c, const HeldLogin& login)
{
    ctx.endSession(c, true);
    ctx.releaseWizard(c);
    const auto member = login.passwordRight ? ctx.store.memberByName(login.name) : std::nullopt;
    if (!member) {
        ctx.limits.loginFailed(login.name, c.peer());
        c.send(QStringLiteral("LOGINBAD"));
        return;
    }
    ctx.limits.loginSucceeded(login.name);
    if (!member->verified) {
        ctx.sessions.grantVerification(member->id, c.peer());
        if (member->verifyCode.isEmpty()) {
            ctx.issueVerifyCode(c, *member);
        }
        c.send(QStringLiteral("EVERIFY"));
        return;
    }
    ctx.logIn(c, *member, true);
}

void addAccountHandlers(HandlerTable& table)
{
    table.insert(QStringLiteral("PING"), [](ServiceContext&, ClientConnection&, const WireMessage&) {});
    table.insert(QStringLiteral("RECONNECT"), onReconnect);
    table.insert(QStringLiteral("LOGIN"), onLogin);
    table.insert(QStringLiteral("LOGOUT"), onLogout);
    table.insert(QStringLiteral("REQUESTPASS"), onRequestPass);
    table.insert(QStringLiteral("EVERIFYCHECK"), onVerifyCheck);
    table.insert(QStringLiteral("REQUESTEVERIFY"), onRequestVerify);
}

} // namespace hq::server

#include "handlers.h"
#include "logging.h"
#include "metrics.h"
#include "outbox.h"
#include "secretbox.h"

namespace hq::server {

void handle(ServiceContext&, ClientConnection&, const protocol::Ping&)
{}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::Reconnect& m)
{
    if (ctx.isSessionMember(c, m.username)) {
        return;
    }
    const auto member = m.username.isEmpty() ? std::nullopt : ctx.store.members().byName(m.username);
    if (member && !member->suspended && ctx.sessions.mayTakeUp(member->id, c.peer())) {
        countLogin(LoginOutcome::TakenUp);
        ctx.logIn(c, *member, false);
        return;
    }
    // Only the member's own lost connection may be taken up again; everyone else logs in anew,
    // on a new connection: the client ends on LOGOUT.
    ctx.endSession(c, true);
    c.reply(protocol::Logout{});
    c.close();
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::Login& m)
{
    // Longer than any user name, so that a long one stays unknown; what is kept stays small.
    const QString name = m.username.left(64);
    const auto member = name.isEmpty() ? std::nullopt : ctx.store.members().byName(name);
    const QString stored = member && member->stored ? ctx.passwordOf(*member) : QString();
    const bool right = !stored.isEmpty() && SecretBox::equalSecrets(stored, m.password);
    // After failed attempts for this name or from this address, the attempt waits unanswered, and
    // everything this connection sent after it waits too; other connections go on. Only the name and
    // the outcome wait with it.
    const auto wait = ctx.limits.loginWait(name, c.peer());
    if (wait.count() > 0) {
        countRefusal(Limit::LoginBackOff);
        c.holdLogin(HeldLogin{name, right}, wait);
        return;
    }
    finishLogin(ctx, c, HeldLogin{name, right});
}

void finishLogin(ServiceContext& ctx, ClientConnection& c, const HeldLogin& login)
{
    ctx.endSession(c, true);
    ctx.releaseWizard(c);
    const auto found = login.passwordRight ? ctx.store.members().byName(login.name) : std::nullopt;
    // A suspended member is refused as a wrong password is, and counts towards the back-off the same.
    const bool suspended = found && found->suspended;
    const auto member = suspended ? std::nullopt : found;
    if (!member) {
        countLogin(suspended ? LoginOutcome::Suspended : LoginOutcome::Bad);
        ctx.limits.loginFailed(login.name, c.peer());
        c.reply(protocol::LoginBad{});
        return;
    }
    ctx.limits.loginSucceeded(login.name);
    if (!member->verified) {
        ctx.sessions.grantVerification(member->id, c.peer());
        if (member->verifyCode.isEmpty()) {
            ctx.issueVerifyCode(c, *member);
        }
        countLogin(LoginOutcome::Verify);
        c.reply(protocol::Everify{});
        return;
    }
    countLogin(LoginOutcome::Good);
    ctx.logIn(c, *member, true);
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::Logout&)
{
    ctx.endSession(c, true);
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::RequestPass& m)
{
    const auto member = m.username.isEmpty() ? std::nullopt : ctx.store.members().byName(m.username);
    if (!member || !member->stored || !ctx.limits.allowMemberMail(member->id, MailKind::PasswordReset) ||
        !ctx.limits.allowMail(c.peer(), c.quota())) {
        return;
    }
    if (!ctx.outbox.passwordReset(member->profile.username, member->profile.email)) {
        qCWarning(lcOutbox).noquote() << "outbox: cannot write to" << ctx.outbox.path();
        c.failRequest();
        return;
    }
    qCInfo(lcOutbox).noquote() << "outbox: a password reset for" << logSafe(member->profile.username) << "is waiting";
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::EverifyCheck& m)
{
    const auto member = m.username.isEmpty() ? std::nullopt : ctx.store.members().byName(m.username);
    // The code alone is no proof: this client must have given the right password just before.
    if (!member || member->suspended || !ctx.sessions.verificationGranted(member->id, c.peer())) {
        c.reply(protocol::EverifyBad{});
        return;
    }
    const QString code = m.verifyCode.trimmed().toUpper();
    const bool right =
        member->verified || (!member->verifyCode.isEmpty() && SecretBox::equalSecrets(code, member->verifyCode));
    if (!right) {
        ctx.sessions.wrongCode(member->id);
        c.reply(protocol::EverifyBad{});
        return;
    }
    ctx.sessions.endVerification(member->id);
    if (!member->verified && !ctx.store.members().markVerified(member->id)) {
        c.reply(protocol::EverifyBad{});
        return;
    }
    ctx.logIn(c, *member, true);
}

void handle(ServiceContext& ctx, ClientConnection& c, const protocol::RequestEverify& m)
{
    const auto member = m.username.isEmpty() ? std::nullopt : ctx.store.members().byName(m.username);
    if (!member || member->verified) {
        return;
    }
    if (!ctx.sessions.verificationGranted(member->id, c.peer()) ||
        !ctx.limits.allowMemberMail(member->id, MailKind::Verification)) {
        return;
    }
    ctx.issueVerifyCode(c, *member);
}

} // namespace hq::server

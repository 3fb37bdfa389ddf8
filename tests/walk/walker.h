#pragma once

#include "ui/prompts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <random>

namespace hq::app {
class ClientProgram;
}
namespace hq::server {
class Server;
}

namespace hq::walk {

class Walker;
class Relay;

// The program's own message boxes, real and modal, so that a box stays open while the walk goes on
// (the walk answers it like a member); file choices and browser launches come from the walk.
class WalkPrompts final : public ui::Prompts
{
public:
    explicit WalkPrompts(Walker& walker)
        : m_walker(walker)
    {}

    QCoro::Task<ui::Answer> showMessage(QWidget* parent, const QString& text, const QString& title, ui::Icon icon,
                                        ui::Buttons buttons) override;
    QString chooseFile(QWidget* parent, const QString& title, const QString& filter, const QString& folder) override;
    void openUrl(const QUrl& url) override;
    void beep() override;

    int openBoxes = 0;

private:
    Walker& m_walker;
    ui::QtPrompts m_real;
};

// A member let loose on the whole client against the reference service: each step is one thing a
// member can do in the window in front, or a fault of the network or the service. After every step
// the walk checks that the program can still be used; at the end it logs out and checks the
// service's store. The steps are kept as text, so that a failing walk can be replayed.
class Walker final : public QObject
{
    Q_OBJECT

public:
    explicit Walker(quint64 seed);
    ~Walker() override;

    // The service on ephemeral loopback ports, small photos to choose, and a client at its login.
    bool setUp();
    // Random steps until the time is spent; false on a failure.
    bool runRandom(std::chrono::milliseconds budget);
    // The given steps, each once its target can be used; false on a failure.
    bool replay(const QStringList& steps);
    // Logs out, then checks that no listing the member was told of is left half-made.
    bool finish();

    quint64 seed() const { return m_seed; }
    const QStringList& steps() const { return m_steps; }
    const QString& failure() const { return m_failure; }
    // The seed, the failure and the steps, ready to paste into a replay.
    QString report() const;

    // For the prompts.
    void noteBox(const QString& title, const QString& text);
    QString takeFileChoice();
    void noteUrl(const QUrl& url);

private:
    enum class Mode
    {
        Random,
        Replay,
        Finish,
    };

    void tick();
    bool checkInvariants();
    void note(const QString& step);
    void trail(const QString& step);
    void fail(const QString& why);
    bool frontUsable(QString* why) const;
    // The progress the window in front shows, as text.
    QString workShown() const;
    // The program's windows shown, each marked + when it can be used and - when not, and an open box.
    QString windowsShown() const;
    QWidget* modalBox() const;
    QWidget* registryFront() const;
    QWidget* window(const QString& name) const;

    QString chooseStep();
    // Executes one step; false when its target is not there (yet).
    bool execute(const QString& step);
    bool executeOnWindow(const QString& verb, const QStringList& args, const QString& text);
    QString typedText(const QString& control);
    // What a member would type in a box to get on: `name` for a new member's name.
    QString sensibleText(const QString& control, const QString& name) const;
    // Types sensible text into each empty box of the window in front and picks past each list's head.
    bool fill(const QString& windowName, const QString& name);
    void noteLeftToSweep();

    bool startService();
    void addMemberToVerify();
    void stopService();
    void dropConnections(bool photo);
    bool startClient();
    void restartClientIfEnded();
    void noteAcknowledged();
    std::optional<qint64> newestListing();

    quint64 m_seed;
    std::mt19937_64 m_random;
    Mode m_mode = Mode::Random;
    QTemporaryDir m_data;
    QTemporaryDir m_photos;
    QStringList m_photoFiles;
    QStringList m_listingFiles;
    QStringList m_joinNames;
    QSet<QString> m_refusedNames;
    QStringList m_leftToSweep;
    QString m_loginName; // the member the last login step named
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<server::Server> m_server;
    quint16 m_mainPort = 0;
    quint16 m_photoPort = 0;
    quint16 m_webPort = 0;
    std::unique_ptr<WalkPrompts> m_prompts;
    std::unique_ptr<app::ClientProgram> m_client;
    bool m_ended = false;
    bool m_endExpected = false;

    QStringList m_steps;
    QFile m_trail;
    QStringList m_replay;
    QString m_failure;
    QString m_pendingFile;
    bool m_done = false;
    bool m_dryRun = false; // execute() only tells whether the step can be taken
    int m_depth = 0;
    QElapsedTimer m_clock;
    qint64 m_deadline = 0;
    qint64 m_nextStepAt = 0;
    qint64 m_serviceBackAt = -1; // while stopped: when it comes back
    qint64 m_reachableSince = 0;
    qint64 m_unusableSince = -1;
    qint64 m_replayWaitSince = -1;
    int m_opensReplayed = 0;
    QString m_unusableWhy;
    QString m_workShown;
    qint64 m_workMovedAt = -1000000;

    // Listings whose creation the member saw: the wizard went past its first step with them.
    QSet<qint64> m_acknowledged;
    QPointer<QWidget> m_ackWizard;
    bool m_ackRecorded = false;
};

// The seed of the day (UTC), unless HQ_WALK_SEED gives one.
quint64 seedOfTheDay();

} // namespace hq::walk

#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

class QWidget;

namespace hq::ui {

enum class Icon
{
    Critical,
    Question,
    Information,
};

enum class Buttons
{
    Ok,
    YesNo,
    // Resume, Keep for Later (also Escape) and Discard: the offer of a draft.
    ResumeKeepDiscard,
};

enum class Answer
{
    Ok,
    Yes,
    No,
    Resume,
    Keep,
    Discard,
};

// Everything the user is shown or asked outside the windows themselves. The program uses QtPrompts;
// tests use a double that records and answers as scripted.
class Prompts
{
public:
    Prompts() = default;
    virtual ~Prompts() = default;

protected:
    // Copied only as a whole implementation, never through the interface (no slicing).
    Prompts(const Prompts&) = default;
    Prompts& operator=(const Prompts&) = default;
    Prompts(Prompts&&) = default;
    Prompts& operator=(Prompts&&) = default;

public:
    // Opens a box on parent and answers once the member has, without an event loop of its own. The box
    // goes with its parent; it then answers as its Escape button would, once the parent is gone.
    virtual QCoro::Task<Answer> showMessage(QWidget* parent, const QString& text, const QString& title, Icon icon,
                                            Buttons buttons) = 0;
    // Empty when the user cancels.
    virtual QString chooseFile(QWidget* parent, const QString& title, const QString& filter, const QString& folder) = 0;
    // Where to write a file; empty when the user cancels (and wherever nothing can be asked).
    virtual QString chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                   const QString& suggested);
    virtual void openUrl(const QUrl& url) = 0;
    virtual void beep() = 0;

    // "Error", critical icon, OK. Whoever need not wait for the member leaves the task alone.
    QCoro::Task<> error(QWidget* parent, const QString& text);
    // "Question", question icon, Yes and No; true for Yes.
    QCoro::Task<bool> ask(QWidget* parent, const QString& text);
    // A notice with the information icon, OK.
    QCoro::Task<> notify(QWidget* parent, const QString& title, const QString& text);
};

class QtPrompts final : public Prompts
{
public:
    QCoro::Task<Answer> showMessage(QWidget* parent, const QString& text, const QString& title, Icon icon,
                                    Buttons buttons) override;
    QString chooseFile(QWidget* parent, const QString& title, const QString& filter, const QString& folder) override;
    QString chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                           const QString& suggested) override;
    void openUrl(const QUrl& url) override;
    void beep() override;
};

} // namespace hq::ui

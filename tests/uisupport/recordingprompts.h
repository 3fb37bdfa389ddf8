#pragma once

#include "ui/prompts.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <deque>

namespace hq::test {

// Records every prompt and answers from a script; unscripted questions answer No, so a test
// never confirms something by accident.
class RecordingPrompts final : public ui::Prompts
{
public:
    struct Shown
    {
        QString title;
        QString text;
        ui::Icon icon;
        ui::Buttons buttons;
    };

    // Answers at once: the caller goes on before this returns.
    QCoro::Task<ui::Answer> showMessage(QWidget* parent, const QString& text, const QString& title, ui::Icon icon,
                                        ui::Buttons buttons) override;
    QString chooseFile(QWidget* parent, const QString& title, const QString& filter, const QString& folder) override;
    // Answered from the same script as chooseFile.
    QString chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                           const QString& suggested) override;
    void openUrl(const QUrl& url) override;
    void beep() override;

    void answerNext(ui::Answer answer) { m_answers.push_back(answer); }
    void chooseNext(const QString& path) { m_files.push_back(path); }
    // Runs while a message is "open", as a modal box would let events run.
    void setOnShow(std::function<void(const Shown&)> hook) { m_onShow = std::move(hook); }

    QList<Shown> shown;
    QList<QUrl> opened;
    QStringList fileDialogs;
    int beeps = 0;

    QStringList texts() const;
    void clear();

private:
    std::deque<ui::Answer> m_answers;
    std::deque<QString> m_files;
    std::function<void(const Shown&)> m_onShow;
};

} // namespace hq::test

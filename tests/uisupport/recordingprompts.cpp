/*
 * Logs every message, file dialog, opened URL and beep in public lists, and answers questions and
 * file dialogs from two scripted queues, oldest first.
 */
#include "recordingprompts.h"

namespace hq::test {

QCoro::Task<ui::Answer> RecordingPrompts::showMessage(QWidget*, const QString& text, const QString& title,
                                                      ui::Icon icon, ui::Buttons buttons)
{
    const Shown entry{title, text, icon, buttons};
    shown.append(entry);
    if (m_onShow) {
        m_onShow(entry);
    }
    // An OK-only box answers Ok and uses up no scripted answer, so scripted answers are kept for
    // real questions.
    if (buttons == ui::Buttons::Ok) {
        co_return ui::Answer::Ok;
    }
    // With the script used up, every question answers No.
    if (m_answers.empty()) {
        co_return ui::Answer::No;
    }
    const ui::Answer answer = m_answers.front();
    m_answers.pop_front();
    co_return answer;
}

QString RecordingPrompts::chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                         const QString& suggested)
{
    return chooseFile(parent, title, filter, suggested);
}

QString RecordingPrompts::chooseFile(QWidget*, const QString& title, const QString&, const QString&)
{
    // The title is logged even when no path is scripted; an empty queue gives an empty path.
    fileDialogs.append(title);
    if (m_files.empty()) {
        return {};
    }
    const QString path = m_files.front();
    m_files.pop_front();
    return path;
}

void RecordingPrompts::openUrl(const QUrl& url)
{
    opened.append(url);
}

void RecordingPrompts::beep()
{
    ++beeps;
}

QStringList RecordingPrompts::texts() const
{
    QStringList out;
    for (const Shown& entry : shown) {
        out << entry.text;
    }
    return out;
}

// Only the logs are cleared; scripted answers, files and the show hook stay for the next prompts.
void RecordingPrompts::clear()
{
    shown.clear();
    opened.clear();
    fileDialogs.clear();
    beeps = 0;
}

} // namespace hq::test

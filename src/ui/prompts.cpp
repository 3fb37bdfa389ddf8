/*
 * Shows message boxes without blocking. error, ask and notify all go through showMessage, which
 * opens a window-modal box and waits on BoxAnswer until the box finishes or is destroyed. It then
 * returns the answer set by the box's buttonClicked handler. File choices use QFileDialog's static
 * functions, and the base chooseSaveFile answers empty as a cancel.
 */
#include "prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <coroutine>
#include <memory>

namespace hq::ui {

QCoro::Task<> Prompts::error(QWidget* parent, const QString& text)
{
    co_await showMessage(parent, text, QCoreApplication::translate("hq::ui::Prompts", "Error"), Icon::Critical,
                         Buttons::Ok);
}

QCoro::Task<bool> Prompts::ask(QWidget* parent, const QString& text)
{
    co_return co_await showMessage(parent, text, QCoreApplication::translate("hq::ui::Prompts", "Question"),
                                   Icon::Question, Buttons::YesNo) == Answer::Yes;
}

QCoro::Task<> Prompts::notify(QWidget* parent, const QString& title, const QString& text)
{
    co_await showMessage(parent, text, title, Icon::Information, Buttons::Ok);
}

namespace {

// Resumes the waiting coroutine once the box is answered or gone. The coroutine goes on from the
// event loop, never inside the box's closing or its parent's destruction.
class BoxAnswer
{
public:
    explicit BoxAnswer(QMessageBox* box)
        : m_box(box)
    {}

    // When the box is already gone, the coroutine goes on at once and the default answer stands.
    bool await_ready() const noexcept { return !m_box; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // A box with WA_DeleteOnClose emits both finished and destroyed. The shared flag lets only
        // the first of them resume the handle, since resuming a coroutine twice is undefined.
        auto resumed = std::make_shared<bool>(false);
        const auto resume = [waiting, resumed] {
            if (std::exchange(*resumed, true)) {
                return;
            }
            QMetaObject::invokeMethod(
                qApp, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        };
        // qApp is the context, so these connections outlive the box and destroyed is still
        // delivered.
        QObject::connect(m_box, &QDialog::finished, qApp, resume);
        QObject::connect(m_box, &QObject::destroyed, qApp, resume);
    }
    void await_resume() const noexcept {}

private:
    QPointer<QMessageBox> m_box;
};

} // namespace

QCoro::Task<Answer> QtPrompts::showMessage(QWidget* parent, const QString& text, const QString& title, Icon icon,
                                           Buttons buttons)
{
    // A child of its window, so that it goes with it.
    QPointer<QMessageBox> box = new QMessageBox(parent);
    // Deleted once closed, which clears the QPointer and emits destroyed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title);
    box->setText(text);
    box->setIcon(icon == Icon::Critical   ? QMessageBox::Critical
                 : icon == Icon::Question ? QMessageBox::Question
                                          : QMessageBox::Information);
    // These stay null outside ResumeKeepDiscard, and the handler checks them, so a null pointer
    // never matches.
    QPushButton* resume = nullptr;
    QPushButton* discard = nullptr;
    if (buttons == Buttons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else if (buttons == Buttons::ResumeKeepDiscard) {
        resume = box->addButton(QCoreApplication::translate("hq::ui::Prompts", "&Resume"), QMessageBox::AcceptRole);
        QPushButton* keep =
            box->addButton(QCoreApplication::translate("hq::ui::Prompts", "&Keep for Later"), QMessageBox::RejectRole);
        discard =
            box->addButton(QCoreApplication::translate("hq::ui::Prompts", "&Discard"), QMessageBox::DestructiveRole);
        box->setDefaultButton(resume);
        box->setEscapeButton(keep);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
    }
    // The clicked button is read before the box goes.
    Answer answer = buttons == Buttons::YesNo ? Answer::No : buttons == Buttons::Ok ? Answer::Ok : Answer::Keep;
    // answer lives in the suspended coroutine frame, and the handler is disconnected when the box
    // goes. Closing without a matching click keeps the Escape-button default. For example, Escape
    // on the draft offer clicks Keep, which matches nothing here, so the answer stays Keep.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [&answer, box, resume, discard](QAbstractButton* clicked) {
        // standardButton gives NoButton for the custom draft buttons, so only a real Yes matches
        // here.
        if (box->standardButton(clicked) == QMessageBox::Yes) {
            answer = Answer::Yes;
        } else if (clicked == resume && resume) {
            answer = Answer::Resume;
        } else if (clicked == discard && discard) {
            answer = Answer::Discard;
        }
    });
    // open returns at once. The answer arrives through the await below, not a nested event loop.
    box->open();
    co_await BoxAnswer(box);
    co_return answer;
}

// This fallback cannot ask anything, so it answers as a cancelled choice.
QString Prompts::chooseSaveFile(QWidget*, const QString&, const QString&, const QString&)
{
    return {};
}

QString QtPrompts::chooseFile(QWidget* parent, const QString& title, const QString& filter, const QString& folder)
{
    // Qt returns an empty string when the user cancels.
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString QtPrompts::chooseSaveFile(QWidget* parent, const QString& title, const QString& filter,
                                  const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

void QtPrompts::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void QtPrompts::beep()
{
    QApplication::beep();
}

} // namespace hq::ui

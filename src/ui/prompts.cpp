#include "prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace hq::ui {

void Prompts::error(QWidget* parent, const QString& text)
{
    showMessage(parent, text, QStringLiteral("Error"), Icon::Critical, Buttons::Ok);
}

bool Prompts::ask(QWidget* parent, const QString& text)
{
    return showMessage(parent, text, QStringLiteral("Question"), Icon::Question, Buttons::YesNo) == Answer::Yes;
}

void Prompts::notify(QWidget* parent, const QString& title, const QString& text)
{
    showMessage(parent, text, title, Icon::Information, Buttons::Ok);
}

Answer QtPrompts::showMessage(QWidget* parent, const QString& text, const QString& title, Icon icon, Buttons buttons)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(icon == Icon::Critical   ? QMessageBox::Critical
                : icon == Icon::Question ? QMessageBox::Question
                                         : QMessageBox::Information);
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    if (buttons == Buttons::ResumeKeepDiscard) {
        QPushButton* resume = box.addButton(QStringLiteral("&Resume"), QMessageBox::AcceptRole);
        QPushButton* keep = box.addButton(QStringLiteral("&Keep for Later"), QMessageBox::RejectRole);
        QPushButton* discard = box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
        box.setDefaultButton(resume);
        box.setEscapeButton(keep);
        box.exec();
        return box.clickedButton() == resume    ? Answer::Resume
               : box.clickedButton() == discard ? Answer::Discard
                                                : Answer::Keep;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

QString QtPrompts::chooseFile(QWidget* parent, const QString& title, const QString& filter, const QString& folder)
{
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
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

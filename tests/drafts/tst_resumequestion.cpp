#include "drafts/draftkeeper.h"
#include "ui/prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace hq;

// The program's own message box for the offer of a draft: three answers, each reachable from the
// keyboard, Escape keeping the draft.
class ResumeQuestion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
};

void ResumeQuestion::answers_data()
{
    // The key, and the button that has the focus when it is pressed (none: the box's own).
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<ui::Answer>("expected");
    QTest::newRow("Enter resumes") << int(Qt::Key_Return) << QString() << ui::Answer::Resume;
    QTest::newRow("Escape keeps") << int(Qt::Key_Escape) << QString() << ui::Answer::Keep;
    QTest::newRow("Space on Discard") << int(Qt::Key_Space) << QStringLiteral("&Discard") << ui::Answer::Discard;
    QTest::newRow("Space on Keep for Later")
        << int(Qt::Key_Space) << QStringLiteral("&Keep for Later") << ui::Answer::Keep;
}

void ResumeQuestion::answers()
{
    QFETCH(int, key);
    QFETCH(QString, focused);
    QFETCH(ui::Answer, expected);
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    QStringList captions;
    QString title;
    // Looks for the box once it is up, answers it by key; gives up (leaving the box to fail the test
    // by timing out) after a bounded number of looks.
    QTimer look;
    int looks = 0;
    look.setInterval(20);
    connect(&look, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (++looks > 500) {
                look.stop();
            }
            return;
        }
        look.stop();
        title = box->windowTitle();
        QWidget* target = box;
        for (QAbstractButton* button : box->buttons()) {
            captions << button->text();
            if (button->text() == focused && (button->focusPolicy() & Qt::TabFocus)) {
                target = button;
            }
        }
        const QString out = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
        if (!out.isEmpty() && QTest::currentDataTag() == QByteArray("Enter resumes")) {
            box->grab().save(out + QStringLiteral("/resumedraft.png"));
        }
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
    });
    look.start();
    const QDateTime written = QDateTime::fromString(QStringLiteral("2026-12-13T05:40:00Z"), Qt::ISODate);
    ui::QtPrompts prompts;
    const ui::Answer answer = QCoro::waitFor(prompts.showMessage(
        &owner,
        QStringLiteral("A new listing you started on %1 was never posted.").arg(drafts::writtenText(written)) +
            QStringLiteral("\n\nResume fills the window with what you typed. Keep for Later asks again "
                           "next time. Discard deletes it."),
        QStringLiteral("Question"), ui::Icon::Question, ui::Buttons::ResumeKeepDiscard));
    QCOMPARE(answer, expected);
    QCOMPARE(title, QStringLiteral("Question"));
    captions.sort();
    QCOMPARE(captions, (QStringList{"&Discard", "&Keep for Later", "&Resume"}));
}

QTEST_MAIN(ResumeQuestion)
#include "tst_resumequestion.moc"

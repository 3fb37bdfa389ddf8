#pragma once

#include "photos/core/photoupload.h"

#include <QPoint>
#include <QWidget>

#include <array>
#include <memory>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace hq::ui {
class Prompts;
}

namespace hq::photos {

class KeptReduction;

namespace Ui {
class PhotoSlotsWidget;
}

// What a cancelled Browse does: the wizard empties the slot; the change photos window takes the
// dialog's last chosen name (the dialog remembers it for as long as the window lives).
enum class BrowseCancel
{
    EmptiesSlot,
    TakesLastChosen,
};

// The four photo slots: lblPhoto_1..4, txtPhoto_1..4 (read-only, grey-text background, the full
// path), cmdBrowse_1..4, lblPhotoStat_1..4, with a small preview, turn buttons and an upload
// progress bar per slot. A photo file dropped on a slot fills it as Browse would; a slot's preview
// dragged onto another slot swaps the two, as Ctrl+Left / Ctrl+Right do, and Ctrl+L / Ctrl+R turn
// the photo of the slot that has the focus. Every chosen photo is reduced (turned) in the
// background at once, so that the transfer only writes it.
class PhotoSlotsWidget final : public QWidget, public PhotoSlotAccess
{
    Q_OBJECT

public:
    explicit PhotoSlotsWidget(QWidget* parent = nullptr);
    ~PhotoSlotsWidget() override;

    // Must be called once before the first Browse.
    void setUp(ui::Prompts& prompts, BrowseCancel cancelMode);

    void setBrowseEnabled(bool enabled);
    // Empties every slot (path, preview, progress) and shows "Status: Select Photo..." again.
    void clearPhotos();

    // BrowseForPhoto for slot 1..4: the Browse button's click.
    void browseForPhoto(int slot);
    // Fills a slot as a successful Browse does ("Status: Photo Selected"), turned as given (a kept draft).
    void choosePhoto(int slot, const QString& path, int quarterTurns = 0);
    // Turns a slot's photo a quarter clockwise per step (negative: anticlockwise); the preview
    // follows at once. Nothing happens to an empty slot or while the slots are locked.
    void turnPhoto(int slot, int quarterTurns);
    // The slot's turn, 0..3 quarters clockwise.
    int photoTurns(int slot) const;
    // Swaps two slots' photos with their turns, previews and status texts.
    void swapPhotos(int first, int second);

    // What a slot's preview carries while it is dragged: the slot number.
    static QString slotMimeType();

    QPushButton* browseButton(int slot) const;
    QLineEdit* pathBox(int slot) const;
    QLabel* statusLabel(int slot) const;
    QProgressBar* progressBar(int slot) const;
    QLabel* preview(int slot) const;
    QToolButton* turnLeftButton(int slot) const;
    QToolButton* turnRightButton(int slot) const;

    // PhotoSlotAccess
    QString photoPath(int slot) const override;
    QFuture<ReducedPhoto> reducedPhoto(int slot) override;
    void setPhotoStatus(int slot, const QString& text) override;
    void setUploadProgress(int slot, qint64 sent, qint64 total) override;

Q_SIGNALS:
    // A slot's path or turn changed (chosen, turned, dropped, emptied).
    void photosChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static int index(int slot);
    void showPreview(int slot, const ReducedPhoto& photo);
    bool handleSlotKey(int slot, const QObject* part, const QKeyEvent* key);
    void startSlotDrag(int slot);
    int slotOf(const KeptReduction* reduction) const;

    std::unique_ptr<Ui::PhotoSlotsWidget> m_ui;
    ui::Prompts* m_prompts = nullptr;
    BrowseCancel m_cancelMode = BrowseCancel::EmptiesSlot;
    QString m_dialogFileName; // the dialog's file name: the path last chosen in it
    bool m_browseEnabled = true;
    std::array<QLabel*, PhotoSlotCount> m_labels{};
    std::array<QLineEdit*, PhotoSlotCount> m_paths{};
    std::array<QPushButton*, PhotoSlotCount> m_browse{};
    std::array<QLabel*, PhotoSlotCount> m_status{};
    std::array<QLabel*, PhotoSlotCount> m_previews{};
    std::array<QProgressBar*, PhotoSlotCount> m_progress{};
    std::array<QToolButton*, PhotoSlotCount> m_turnLeft{};
    std::array<QToolButton*, PhotoSlotCount> m_turnRight{};
    std::array<KeptReduction*, PhotoSlotCount> m_reductions{};
    std::array<int, PhotoSlotCount> m_turns{};
    QPoint m_dragStart;
    int m_dragSlot = 0;
};

} // namespace hq::photos

#pragma once

#include "listings/core/listingfields.h"

#include <QColor>
#include <QList>
#include <QObject>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QWidget;

namespace hq::connection {
class ClientSession;
class WindowHandle;
} // namespace hq::connection

namespace hq::ui {
class Prompts;
}

namespace hq::listings {

// The listing controls both listing windows carry under the same names, and the rules they share:
// the sorted category lists, the specifics, the price method group and the amount boxes.
class ListingControls final : public QObject
{
    Q_OBJECT

public:
    // Finds the controls by name in window.
    ListingControls(QWidget* window, ui::Prompts& prompts);

    QComboBox* category = nullptr;
    QComboBox* subCategory = nullptr;
    QLineEdit* title = nullptr;
    QLineEdit* description = nullptr;
    std::array<QRadioButton*, PriceMethodCount> methods{};
    QLineEdit* price = nullptr;
    QLineEdit* each = nullptr;
    QPlainTextEdit* memo = nullptr;
    std::array<QLabel*, SpecificCount> specificLabels{};
    std::array<QLineEdit*, SpecificCount> specifics{};
    QCheckBox* displayName = nullptr;
    QCheckBox* allowEmail = nullptr;
    QCheckBox* displayPhone = nullptr;

    // Raised after the group's own Click handling (ApplyPriceMethod) and on a KeyDown on an option.
    std::function<void(int option)> afterMethodClick;
    std::function<void()> onMethodKeyDown;

    // ShowSpecificNames for the five names of a specifics message. The wizard enables the named
    // boxes, and focusFirst puts the focus in the first. True when every name is empty.
    bool showSpecificNames(const std::array<QString, SpecificCount>& names, bool wizard, bool focusFirst);

    void applyPriceMethod(int option);
    // Selects the option from code, raising its Click.
    void selectMethod(int option);
    // The selected option, or -1.
    int selectedMethod() const;

    // What the controls show, as a listing (no id).
    ListingRecord read() const;
    // Places a listing's details, price method, specifics and flags (not its lists), each value whole
    // however long; option is the price method's option, or -1 for the one its text names.
    void place(const ListingRecord& listing, int option = -1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filterAmountKey(QLineEdit* box, QKeyEvent* key);
    bool methodKeyPress(int option, QKeyEvent* key);

    ui::Prompts& m_prompts;
};

// The light grey of an amount box that the chosen price method does not use.
QColor unusedAmountColour();

} // namespace hq::listings

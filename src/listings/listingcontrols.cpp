/*
 * Finds the listing controls both listing windows share by their object names, and gives them one
 * set of rules: length limits, typing and paste filters, plain-text specific labels, the price
 * method group, and the copy between the controls and a ListingRecord. One event filter, installed
 * on the two amount boxes and on each method option, routes key presses to filterAmountKey or
 * methodKeyPress. The chosen method decides which amount box is enabled with the window colour;
 * the other is disabled and grey. The owning window hears of method changes through
 * afterMethodClick and onMethodKeyDown.
 */
#include "listingcontrols.h"

#include "ui/controls.h"
#include "ui/prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace hq::listings {

namespace {

template <typename T> T* named(QWidget* window, const QString& name)
{
    auto* found = window->findChild<T*>(name);
    // A missing control stops a debug build with its name; in a release build the assertion is
    // gone and null is returned.
    Q_ASSERT_X(found, "ListingControls", qPrintable(name));
    return found;
}

void setInUse(QLineEdit* box, bool inUse)
{
    box->setEnabled(inUse);
    ui::setBackground(box, inUse ? ui::windowColour() : unusedAmountColour());
}

bool isShortcut(const QKeyEvent* key)
{
    // Control, Alt or Meta held; Shift alone does not make a shortcut.
    return key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

QColor unusedAmountColour()
{
    return QColor(0xC0, 0xC0, 0xC0);
}

ListingControls::ListingControls(QWidget* window, ui::Prompts& prompts)
    : QObject(window)
    , m_prompts(prompts)
{
    category = named<QComboBox>(window, QStringLiteral("cboCategory"));
    subCategory = named<QComboBox>(window, QStringLiteral("cboSubCategory"));
    title = named<QLineEdit>(window, QStringLiteral("txtTitle"));
    description = named<QLineEdit>(window, QStringLiteral("txtDescription"));
    price = named<QLineEdit>(window, QStringLiteral("txtPrice"));
    each = named<QLineEdit>(window, QStringLiteral("txtEach"));
    memo = named<QPlainTextEdit>(window, QStringLiteral("txtMemo"));
    displayName = named<QCheckBox>(window, QStringLiteral("chkDispName"));
    allowEmail = named<QCheckBox>(window, QStringLiteral("chkDispEmail"));
    displayPhone = named<QCheckBox>(window, QStringLiteral("chkDispPhone"));
    for (int i = 0; i < PriceMethodCount; ++i) {
        // The options are numbered from 0, as OptMethod_0, while the specifics are numbered from
        // 1, as lblSpecific1 and txtSpecific1.
        methods[size_t(i)] = named<QRadioButton>(window, QStringLiteral("OptMethod_%1").arg(i));
    }
    for (int i = 0; i < SpecificCount; ++i) {
        specificLabels[size_t(i)] = named<QLabel>(window, QStringLiteral("lblSpecific%1").arg(i + 1));
        specifics[size_t(i)] = named<QLineEdit>(window, QStringLiteral("txtSpecific%1").arg(i + 1));
    }

    for (QComboBox* list : {category, subCategory}) {
        list->setEditable(false);
        list->setMaxVisibleItems(20);
    }
    ui::limitTyping(title, TitleMaxLength);
    ui::limitTyping(description, DescriptionMaxLength);
    for (QLineEdit* box : {price, each}) {
        ui::limitTyping(box, AmountMaxLength);
        // Typed keys go through eventFilter; pasted text keeps only printable amount characters.
        box->installEventFilter(this);
        ui::filterPastedText(
            box, [](QChar c) { return c.isPrint() && isAmountKey(c); }, m_prompts);
    }
    for (QLineEdit* box : specifics) {
        ui::limitTyping(box, SpecificMaxLength);
    }
    // The service names the specifics: its text is shown as text, never as markup.
    for (QLabel* label : specificLabels) {
        label->setTextFormat(Qt::PlainText);
    }
    for (QLineEdit* box : {title, description, price, each}) {
        ui::restrictToFieldText(box, m_prompts);
    }
    for (QLineEdit* box : specifics) {
        ui::restrictToFieldText(box, m_prompts);
    }
    ui::restrictToFieldText(memo, m_prompts);
    // Tab leaves the memo instead of typing a tab into it.
    memo->setTabChangesFocus(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    for (int i = 0; i < PriceMethodCount; ++i) {
        QRadioButton* option = methods[size_t(i)];
        option->installEventFilter(this);
        // The group's own handling comes first, so afterMethodClick sees the amount boxes already
        // switched.
        connect(option, &QRadioButton::clicked, this, [this, i] {
            applyPriceMethod(i);
            if (afterMethodClick) {
                afterMethodClick(i);
            }
        });
    }
    // setChecked raises no click, so the boxes are set to match option 0 directly.
    methods[0]->setChecked(true);
    setInUse(price, true);
    setInUse(each, false);
}

bool ListingControls::showSpecificNames(const std::array<QString, SpecificCount>& names, bool wizard, bool focusFirst)
{
    bool allEmpty = true;
    for (int i = 0; i < SpecificCount; ++i) {
        QLabel* label = specificLabels[size_t(i)];
        QLineEdit* box = specifics[size_t(i)];
        const QString& name = names[size_t(i)];
        // Each pair is shown first and hidden again when its name is empty; in the edit window,
        // where wizard is false, a box's enabled state is left as it was.
        label->setVisible(true);
        box->setVisible(true);
        if (!name.isEmpty()) {
            allEmpty = false;
            label->setText(name + u':');
            if (wizard) {
                box->setEnabled(true);
                ui::setBackground(box, ui::windowColour());
                if (i == 0 && focusFirst) {
                    box->setFocus();
                }
            }
        } else {
            label->setVisible(false);
            box->setVisible(false);
        }
    }
    // True only when no name at all was given.
    return allEmpty;
}

void ListingControls::applyPriceMethod(int option)
{
    setInUse(price, option == 0);
    // An option past 1 uses neither box, so both end disabled and grey.
    setInUse(each, option == 1);
}

void ListingControls::selectMethod(int option)
{
    // An option out of range, such as -1, leaves the selection as it is.
    if (option >= 0 && option < PriceMethodCount) {
        ui::setCheckedRaising(methods[size_t(option)], true);
    }
}

int ListingControls::selectedMethod() const
{
    for (int i = 0; i < PriceMethodCount; ++i) {
        if (methods[size_t(i)]->isChecked()) {
            return i;
        }
    }
    // None checked.
    return -1;
}

ListingRecord ListingControls::read() const
{
    ListingRecord listing;
    listing.category = category->currentText();
    listing.subCategory = subCategory->currentText();
    listing.title = title->text();
    listing.description = description->text();
    listing.priceMethod = priceMethodWord(selectedMethod());
    listing.price = price->text();
    listing.each = each->text();
    listing.memo = memo->toPlainText();
    for (int i = 0; i < SpecificCount; ++i) {
        listing.specifics[size_t(i)] = specifics[size_t(i)]->text();
    }
    listing.displayName = displayName->isChecked();
    listing.allowEmail = allowEmail->isChecked();
    listing.displayPhone = displayPhone->isChecked();
    return listing;
}

void ListingControls::place(const ListingRecord& listing, int option)
{
    ui::placeText(title, listing.title);
    ui::placeText(description, listing.description);
    // With option -1 the method comes from the listing's text; when that names none either, the
    // current selection stays.
    if (option < 0) {
        option = priceMethodOption(listing.priceMethod);
    }
    if (option >= 0) {
        selectMethod(option);
    }
    ui::placeText(price, listing.price);
    ui::placeText(each, listing.each);
    memo->setPlainText(listing.memo);
    for (int i = 0; i < SpecificCount; ++i) {
        ui::placeText(specifics[size_t(i)], listing.specifics[size_t(i)]);
    }
    ui::setCheckedRaising(displayName, listing.displayName);
    ui::setCheckedRaising(allowEmail, listing.allowEmail);
    ui::setCheckedRaising(displayPhone, listing.displayPhone);
}

bool ListingControls::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == price || watched == each) {
        // True swallows the key, false lets the box type it.
        return filterAmountKey(static_cast<QLineEdit*>(watched), key);
    }
    for (int i = 0; i < PriceMethodCount; ++i) {
        if (watched == methods[size_t(i)]) {
            const bool consumed = methodKeyPress(i, key);
            if (onMethodKeyDown) {
                onMethodKeyDown();
            }
            return consumed;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool ListingControls::filterAmountKey(QLineEdit* box, QKeyEvent* key)
{
    // A space with no Control, Alt or Meta deletes the character before the cursor and beeps; with
    // one of them held, it goes on to the checks below.
    if (key->key() == Qt::Key_Space && !isShortcut(key)) {
        // The space bar erases like Backspace; the space itself is refused as any other character.
        box->backspace();
        m_prompts.beep();
        return true;
    }
    const QString text = key->text();
    // Editing keys pass through untouched.
    if (ui::isEditingKey(key)) {
        return false;
    }
    if (text.size() == 1 && isAmountKey(text.at(0))) {
        return false;
    }
    // Any other key beeps and is swallowed.
    m_prompts.beep();
    return true;
}

bool ListingControls::methodKeyPress(int option, QKeyEvent* key)
{
    const QString text = key->text();
    // Only options 0 and 1 have a box, and only one digit from 0 to 9 is taken; the check against
    // '9' turns away the other digits isDigit accepts.
    if (option > 1 || text.size() != 1 || !text.at(0).isDigit() || text.at(0).unicode() > u'9') {
        return false;
    }
    QLineEdit* box = option == 0 ? price : each;
    // The digit replaces the whole text: pressing 5 on option 0 sets the price to "5" and puts the
    // cursor after it, at 1.
    box->setText(text);
    box->setFocus();
    box->setCursorPosition(int(box->text().size()));
    return true;
}

} // namespace hq::listings

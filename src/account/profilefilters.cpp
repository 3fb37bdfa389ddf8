#include "profilefilters.h"

#include "profilechecks.h"
#include "ui/prompts.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <functional>

namespace hq::account {

namespace {

class TypedCharacterFilter final : public QObject
{
public:
    TypedCharacterFilter(QLineEdit* input, std::function<bool(QChar)> accepts, std::function<void()> refused)
        : QObject(input)
        , m_accepts(std::move(accepts))
        , m_refused(std::move(refused))
    {
        input->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        // Only printable characters are typed text: editing keys and shortcuts keep working.
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (std::all_of(typed.begin(), typed.end(), [this](QChar c) { return !c.isPrint() || m_accepts(c); })) {
            return false;
        }
        if (m_refused) {
            m_refused();
        }
        return true;
    }

private:
    std::function<bool(QChar)> m_accepts;
    std::function<void()> m_refused;
};

} // namespace

void attachNoSpaceFilter(QLineEdit* input)
{
    new TypedCharacterFilter(input, noSpaceAccepts, {});
}

void attachPhoneKeyFilter(QLineEdit* input, ui::Prompts& prompts)
{
    new TypedCharacterFilter(input, phoneKeyAccepts, [&prompts] { prompts.beep(); });
}

} // namespace hq::account

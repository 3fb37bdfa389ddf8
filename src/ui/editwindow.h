#pragma once

#include "widgetwindow.h"

namespace hq::ui {

class Prompts;

// How a window that edits something stored closes: with changes not saved the member is asked
// first; a refusal brings the window back to the front, and leaving drops the unsaved changes.
class EditWindow : public WidgetWindow
{
public:
    EditWindow(QWidget* widget, connection::ClientSession& session, connection::WindowId id, Prompts& prompts);

protected:
    // Whether the shown values differ from those last stored.
    virtual bool hasUnsavedChanges() const = 0;
    // The member left without saving: what was kept of the changes (their draft) goes.
    virtual void dropUnsavedChanges() = 0;
    // The window's own closing, after that.
    virtual void closed() {}

private:
    QCoro::Task<bool> mayClose() final;
    void closeRefused() final;
    void closing() final;

    Prompts& m_prompts;
};

} // namespace hq::ui

#pragma once

namespace hq::ui {

// Qt shows a top-level window whose class builds directly on QWidget to assistive technology as an
// anonymous panel (role Client). This makes every such window of ours a Window (a Dialog when its
// window type says so), named by its title. Safe to call any number of times.
void makeWindowsAccessible();

} // namespace hq::ui

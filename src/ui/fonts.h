#pragma once

#include <QFont>

namespace hq::ui {

// The windows' welcome and link lettering: "Comic Sans MS" where it is installed, else its free
// look-alikes (Comic Neue comes with the program's packages), else the plain sans-serif.
QFont comicFont(QFont font);

} // namespace hq::ui

#pragma once

#include <QString>

namespace hq::account {

// The logo, its tagline in the program's language.
QString logoPath();

} // namespace hq::account

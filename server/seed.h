#pragma once

#include "store.h"

namespace hq::server {

class SecretBox;

// Shown in the README; the demo member can log in on a fresh service.
inline constexpr auto DemoUsername = "demo";
inline constexpr auto DemoPassword = "demo1234";

// Fills a fresh store with the categories, the locations, the terms of use and (optionally) the demo
// member with a few listings. Runs in one transaction: a failed seed leaves the store empty, and the
// next start tries again.
bool seedStore(Store& store, const SecretBox& box, const QString& isoCodesDir, bool withDemo, QString* error);

} // namespace hq::server

#pragma once

#include "protocol/protocol.h"

#include <QJsonObject>

namespace hq::drafts {

// A profile without its password, which is never written anywhere.
QJsonObject profileToJson(const protocol::MemberProfile& profile);
protocol::MemberProfile profileFromJson(const QJsonObject& fields);

} // namespace hq::drafts

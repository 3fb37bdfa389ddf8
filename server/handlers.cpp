/*
 * Hands each request to the `handle` overload for its message type, on the service's thread; the
 * three list messages are left alone here.
 */
#include "handlers.h"

#include <type_traits>

namespace hq::server {

void handleRequest(ServiceContext& ctx, ClientConnection& c, const Request& request)
{
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            // These three types fall through with no call, so no `handle` overload is needed for
            // them; every other type in the variant must have one.
            if constexpr (!std::is_same_v<T, protocol::RefreshList> && !std::is_same_v<T, protocol::GetListItem> &&
                          !std::is_same_v<T, protocol::GetListDone>) {
                handle(ctx, c, m);
            }
        },
        request);
}

} // namespace hq::server

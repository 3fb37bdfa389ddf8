#include "handlers.h"

namespace hq::server {

const HandlerTable& requestHandlers()
{
    static const HandlerTable table = [] {
        HandlerTable t;
        addAccountHandlers(t);
        addProfileHandlers(t, ProfileFamily::NewMember);
        addProfileHandlers(t, ProfileFamily::EditProfile);
        addListingHandlers(t);
        return t;
    }();
    return table;
}

} // namespace hq::server

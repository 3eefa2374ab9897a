#include "session/routing_table.hpp"

#include <algorithm>
#include <array>

#include "idcard/idcard_commands.hpp"
#include "info/info_commands.hpp"
#include "keys/key_data_commands.hpp"
#include "rf/cpucard/status_word_commands.hpp"
#include "rf/rf_work.hpp"
#include "session/session_work.hpp"
#include "tlv/tlv_commands.hpp"
#include "udp/udp_commands.hpp"

namespace {

int login(SessionWork& session, GCODE, const Json& request, Json& reply)
{
    return session.login(request, reply);
}

// The groups of the reader slots: RfWork's own table sends each code on to its group.
int readerSlots(SessionWork& session, GCODE code, const Json& request, Json& reply)
{
    return session.rf().work(code, request, reply);
}

int udp(SessionWork& session, GCODE code, const Json& request, Json& reply)
{
    return session.udp().work(code, request, reply);
}

int idCard(SessionWork& session, GCODE code, const Json& request, Json& reply)
{
    return session.sdtApi().work(code, request, reply);
}

// A group that keeps no state of the session.
template <int (*work)(GCODE, const Json&, Json&)>
int stateless(SessionWork&, GCODE code, const Json& request, Json& reply)
{
    return work(code, request, reply);
}

// One line per group, sorted by code.
const std::array kRoutes{
    Route{0, 0, login, false},
    Route{1, 3, stateless<info::work>, false},
    Route{100, 198, readerSlots, false},
    Route{200, 298, readerSlots, false},
    Route{300, 398, readerSlots, false},
    Route{400, 400, stateless<status_word::work>, false},
    Route{401, 404, idCard, true},
    Route{405, 406, stateless<key_data::work>, true},
    Route{407, 408, stateless<tlv::work>, true},
    Route{500, 598, readerSlots, false},
    Route{600, 698, readerSlots, false},
    Route{700, 798, udp, false},
    Route{800, 898, readerSlots, false},
    Route{900, 998, readerSlots, false},
    Route{1000, 1098, readerSlots, false},
    Route{1100, 1198, readerSlots, false},
};

}  // namespace

const Route* findRoute(GCODE code)
{
    // The table is sorted and small; a binary search keeps the lookup off the profile.
    const auto it =
        std::upper_bound(kRoutes.begin(), kRoutes.end(), code, [](GCODE c, const Route& r) { return c < r.first; });
    if (it == kRoutes.begin())
        return nullptr;
    const Route& route = *(it - 1);
    return code <= route.last ? &route : nullptr;
}

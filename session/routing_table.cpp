#include "session/routing_table.hpp"

#include <algorithm>
#include <array>

#include <spdlog/spdlog.h>

#include "codec/tlv_commands.hpp"
#include "idcard/sdt_api_work.hpp"
#include "keys/key_data_commands.hpp"
#include "rf/rf_work.hpp"
#include "session/info/info_commands.hpp"
#include "session/session_work.hpp"
#include "udp/udp_work.hpp"

namespace {

// A group whose commands are not available in this build answers like a group that does not know the code.
int unavailable(const char* group, GCODE code, Json& reply)
{
    spdlog::warn("{} gcode {} fail", group, code);
    setError(reply, ErrorCode::CodeUnavailable);
    return HandlerResult::Reply;
}

// Codes 1..3 and 405..408 take only the request and the reply.
#define VORODOR_PLAIN(fn) [](SessionWork&, GCODE, const Json& rq, Json& rp) { return fn(rq, rp); }

#define VORODOR_UNAVAILABLE(group) \
    [](SessionWork&, GCODE code, const Json&, Json& reply) { return unavailable(group, code, reply); }

const std::array kRoutes{
    Route{0, 0, [](SessionWork& s, GCODE, const Json& rq, Json& rp) { return s.login(rq, rp); }, false},
    Route{1, 1, VORODOR_PLAIN(versionCommand), false},
    Route{2, 2, VORODOR_PLAIN(hostIdentityCommand), false},
    Route{3, 3, VORODOR_PLAIN(interfacesCommand), false},
    Route{100, 198, [](SessionWork& s, GCODE c, const Json& rq, Json& rp) { return s.rf().workRfReader(c, rq, rp); }, false},
    Route{200, 298, VORODOR_UNAVAILABLE("MifareClassic"), false},
    Route{300, 398, VORODOR_UNAVAILABLE("CpuCosTypeA"), false},
    Route{400, 400, [](SessionWork& s, GCODE, const Json& rq, Json& rp) { return s.statusWordText(rq, rp); }, false},
    Route{401, 404, [](SessionWork& s, GCODE c, const Json& rq, Json& rp) { return s.sdtApi().work(c, rq, rp); }, true},
    Route{405, 405, VORODOR_PLAIN(mifareKeyCommand), true},
    Route{406, 406, VORODOR_PLAIN(cpuKeysCommand), true},
    Route{407, 407, VORODOR_PLAIN(tlvDecodeCommand), true},
    Route{408, 408, VORODOR_PLAIN(tlvEncodeCommand), true},
    Route{500, 598, VORODOR_UNAVAILABLE("Iso15693"), false},
    Route{600, 698, VORODOR_UNAVAILABLE("IcodeSli"), false},
    Route{700, 798, [](SessionWork& s, GCODE c, const Json& rq, Json& rp) { return s.udp().work(c, rq, rp); }, false},
    Route{800, 898, VORODOR_UNAVAILABLE("Cos7816"), false},
    Route{900, 998, VORODOR_UNAVAILABLE("CosFm2"), false},
    Route{1000, 1098, VORODOR_UNAVAILABLE("CosPboc2"), false},
    Route{1100, 1198, VORODOR_UNAVAILABLE("PageTagTypeA"), false},
};

#undef VORODOR_UNAVAILABLE
#undef VORODOR_PLAIN

}  // namespace

const Route* findRoute(GCODE code)
{
    // The table is sorted and small; a binary search keeps the lookup off the profile.
    const auto it = std::upper_bound(kRoutes.begin(), kRoutes.end(), code,
                                     [](GCODE c, const Route& r) { return c < r.first; });
    if (it == kRoutes.begin())
        return nullptr;
    const Route& route = *(it - 1);
    return code <= route.last ? &route : nullptr;
}

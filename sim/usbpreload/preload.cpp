// Plugs the emulated USB readers in when this library is preloaded into the service:
//   VORODOR_SIM_DEVICES   device types to attach, e.g. "4,6" (1 LX HID, 3 TD CH9326, 4 PV HID, 6 KS CH340)
//   VORODOR_SIM_SCENARIO  scenario file for their fields (none: an empty field)
//   VORODOR_SIM_CONTROL   FIFO taking control lines (`place N`, `remove N`, `remove N after K`) for every
//                         attached field
//   VORODOR_SIM_DENIED    attached device types whose node refuses the user, e.g. "4" (a permission error)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/field/control_fifo.hpp"
#include "sim/field/scenario.hpp"
#include "sim/usb/control.hpp"

namespace {

void complain(const std::string& what)
{
    std::fprintf(stderr, "vorodor-sim-usb: %s\n", what.c_str());
}

// Calls `use` with each device type of a comma-separated list; false from it (or a type that is no
// number) complains about that item of the variable.
template <typename Use>
void forEachType(const char* variable, std::string_view list, Use&& use)
{
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string item(list.substr(0, comma));
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        char* end = nullptr;
        const long type = std::strtol(item.c_str(), &end, 10);
        std::string error;
        if (end == item.c_str() || *end != '\0' || type < 0 || type > 255 ||
            !use(static_cast<std::uint8_t>(type), error)) {
            complain(std::string(variable) + ": `" + item + "`: " + (error.empty() ? "not a device type" : error));
        }
    }
}

class PreloadSetup {
public:
    PreloadSetup()
    {
        const char* devices = std::getenv("VORODOR_SIM_DEVICES");
        if (!devices)
            return;
        sim::Scenario scenario;
        if (const char* path = std::getenv("VORODOR_SIM_SCENARIO"); path && *path) {
            std::string error;
            auto loaded = sim::loadScenario(path, error);
            if (!loaded) {
                complain(error + "; no device attached");
                return;
            }
            scenario = std::move(*loaded);
        }
        std::vector<std::shared_ptr<sim::Field>> fields;
        forEachType("VORODOR_SIM_DEVICES", devices, [&](std::uint8_t type, std::string& error) {
            if (!sim::attach(type, scenario, &error))
                return false;
            fields.push_back(sim::field(type));
            return true;
        });
        if (const char* denied = std::getenv("VORODOR_SIM_DENIED")) {
            forEachType("VORODOR_SIM_DENIED", denied, [](std::uint8_t type, std::string& error) {
                if (sim::denyAccess(type, true))
                    return true;
                error = "no such device attached";
                return false;
            });
        }
        if (const char* path = std::getenv("VORODOR_SIM_CONTROL"); path && *path && !fields.empty()) {
            control_ = std::make_unique<sim::ControlFifo>(path, std::move(fields), "vorodor-sim-usb");
        }
    }

private:
    std::unique_ptr<sim::ControlFifo> control_;
};

const PreloadSetup setup;

}  // namespace

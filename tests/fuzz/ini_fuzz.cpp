// Any configuration text: no fault; a text that loads is saved as text that loads again with the
// same value for every key, and that text saves unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/ini_cfg.hpp"

namespace {

constexpr int kKeyCount = static_cast<int>(IniCfg::Key::AllowOrigins) + 1;

bool sameValues(const IniCfg& a, const IniCfg& b)
{
    for (int i = 0; i < kKeyCount; ++i) {
        const auto key = static_cast<IniCfg::Key>(i);
        if (a.getString(key) != b.getString(key))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniCfg cfg("/nonexistent/vorodor.conf");
    std::string error;
    if (!cfg.loadText(text, error)) {
        if (error.rfind("line ", 0) != 0)
            __builtin_trap();
        return 0;
    }
    std::string saved;
    if (!cfg.render(saved))
        return 0;  // keys the INI form cannot hold: the save fails and leaves the file alone
    IniCfg again("/nonexistent/vorodor.conf");
    std::string savedAgain;
    if (!again.loadText(saved, error) || !sameValues(cfg, again) || !again.render(savedAgain) || savedAgain != saved)
        __builtin_trap();
    return 0;
}

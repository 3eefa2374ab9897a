#include "crypto/providers.hpp"

#include <openssl/provider.h>
#include <spdlog/spdlog.h>

namespace Dovrel {

namespace {

// A loaded provider stays loaded for the life of the process; its handle is never unloaded.
bool loadProvider(const char* name, const std::string& programDir) {
    if (OSSL_PROVIDER_load(nullptr, name) != nullptr) return true;
    // Not in the program directory: the library's default module directory.
    OSSL_PROVIDER_set_default_search_path(nullptr, nullptr);
    const bool loaded = OSSL_PROVIDER_load(nullptr, name) != nullptr;
    OSSL_PROVIDER_set_default_search_path(nullptr, programDir.c_str());
    if (!loaded) spdlog::warn("crypto provider {} not loaded", name);
    return loaded;
}

}  // namespace

bool loadCryptoProviders(const std::string& programDir) {
    OSSL_PROVIDER_set_default_search_path(nullptr, programDir.c_str());
    const bool legacy = loadProvider("legacy", programDir);
    const bool standard = loadProvider("default", programDir);
    return legacy && standard;
}

}  // namespace Dovrel

#include "crypto/providers.hpp"

#include <mutex>
#include <vector>

#include <openssl/provider.h>
#include <spdlog/spdlog.h>

namespace Dovrel {

namespace {

// Loaded providers stay loaded for the life of the process and are unloaded at exit, before the
// library's own clean-up runs (this holder is created after the library initialised itself, so its
// destructor runs first); otherwise the legacy module's memory is left behind.
class LoadedProviders {
public:
    LoadedProviders() = default;
    LoadedProviders(const LoadedProviders&) = delete;
    LoadedProviders& operator=(const LoadedProviders&) = delete;
    ~LoadedProviders()
    {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it)
            OSSL_PROVIDER_unload(*it);
    }

    void keep(OSSL_PROVIDER* provider)
    {
        std::lock_guard<std::mutex> guard(lock_);
        handles_.push_back(provider);
    }

private:
    std::mutex lock_;
    std::vector<OSSL_PROVIDER*> handles_;
};

void keep(OSSL_PROVIDER* provider)
{
    static LoadedProviders loaded;
    loaded.keep(provider);
}

bool loadProvider(const char* name, const std::string& programDir)
{
    OSSL_PROVIDER* provider = OSSL_PROVIDER_load(nullptr, name);
    if (provider == nullptr) {
        // Not in the program directory: the library's default module directory.
        OSSL_PROVIDER_set_default_search_path(nullptr, nullptr);
        provider = OSSL_PROVIDER_load(nullptr, name);
        OSSL_PROVIDER_set_default_search_path(nullptr, programDir.c_str());
    }
    if (provider == nullptr) {
        spdlog::warn("crypto provider {} not loaded", name);
        return false;
    }
    keep(provider);
    return true;
}

}  // namespace

bool loadCryptoProviders(const std::string& programDir)
{
    OSSL_PROVIDER_set_default_search_path(nullptr, programDir.c_str());
    const bool legacy = loadProvider("legacy", programDir);
    const bool standard = loadProvider("default", programDir);
    return legacy && standard;
}

}  // namespace Dovrel

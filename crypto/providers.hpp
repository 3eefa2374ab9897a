#pragma once
// Loads the OpenSSL providers the service needs: "legacy" (single DES, MD4, MDC2, Whirlpool) and
// "default", into the default library context. Call once at start-up, before any cipher is used.
#include <string>

namespace Dovrel {

// Provider modules are looked for in `programDir` first (the search path stays set to it); one that
// is not there comes from the library's own module directory. True when both providers are loaded;
// a provider that cannot be loaded is logged at warning level.
bool loadCryptoProviders(const std::string& programDir);

}  // namespace Dovrel

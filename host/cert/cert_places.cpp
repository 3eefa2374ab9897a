/*
 * Works out where the four certificate files belong and checks those places for clashes.
 * Configured names become normalised paths first; the later checks compare files rather than
 * spellings, so links and different notations of one path are recognised.
 */
#include "host/cert/cert_places.hpp"

#include <filesystem>
#include <system_error>

namespace cert {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAuthorityKey = "ssl/ca.key";

std::string placeOf(const std::string& configured, const std::string& runDir)
{
    const fs::path name(configured);
    std::error_code ec;
    // With run directory /srv/run, ssl/a.crt becomes /srv/run/ssl/a.crt; an absolute name keeps
    // its place. On an error the configured name itself is used.
    const fs::path place = fs::absolute(name.is_absolute() ? name : fs::path(runDir) / name, ec);
    return (ec ? name : place).lexically_normal().string();
}

bool sameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    const fs::path x = fs::weakly_canonical(a, ec);
    // Skipped after a first error, because a successful second call would clear ec.
    // weakly_canonical also accepts files that do not exist yet; on an error the plain strings
    // decide.
    const fs::path y = ec ? fs::path() : fs::weakly_canonical(b, ec);
    return ec ? a == b : x == y;
}

}  // namespace

CertPlaces certPlaces(const IniCfg& cfg, const std::string& runDir)
{
    return {placeOf(cfg.crtFile(), runDir), placeOf(cfg.keyFile(), runDir), placeOf(cfg.caFile(), runDir),
            placeOf(kAuthorityKey, runDir)};
}

bool distinctPlaces(const CertPlaces& places, std::string& error)
{
    const std::string* all[] = {&places.crt, &places.key, &places.ca, &places.caKey};
    for (std::size_t i = 0; i < std::size(all); ++i)
        for (std::size_t j = i + 1; j < std::size(all); ++j)
            if (sameFile(*all[i], *all[j])) {
                error = "crtFile, keyFile, caFile and the authority's key (" + places.caKey +
                        ") must be four different files; " + *all[i] + " is named twice";
                return false;
            }
    return true;
}

std::vector<std::string> shadowingFiles(const IniCfg& cfg, const CertPlaces& places, const ConfigFileDirs& dirs)
{
    std::vector<std::string> found;
    const std::pair<std::string, const std::string*> files[] = {
        {cfg.crtFile(), &places.crt}, {cfg.keyFile(), &places.key}, {cfg.caFile(), &places.ca}};
    for (const auto& [configured, ours] : files) {
        std::string taken = configured;
        // A hit on our own file is no shadow, so only a different file is reported.
        if (resolveConfigFile(taken, dirs) && !sameFile(taken, *ours))
            found.push_back(fs::absolute(taken).lexically_normal().string());
    }
    return found;
}

}  // namespace cert

#pragma once
// Where the certificate files go: where crtFile, keyFile and caFile point, a relative name under the
// run directory; the authority's key always in the run directory.
#include <string>
#include <vector>

#include "config/ini_cfg.hpp"
#include "server/resolve_config_file.hpp"

namespace cert {

struct CertPlaces {
    std::string crt;    // the service's certificate (crtFile)
    std::string key;    // its key (keyFile)
    std::string ca;     // the authority's certificate (caFile)
    std::string caKey;  // the authority's key, which only this command reads
};

CertPlaces certPlaces(const IniCfg& cfg, const std::string& runDir);

// False with `error` when two of the four are the same file.
bool distinctPlaces(const CertPlaces& places, std::string& error);

// The files the service would take instead of ours, because a file of the same relative name is
// found first in the current or the program directory.
std::vector<std::string> shadowingFiles(const IniCfg& cfg, const CertPlaces& places, const ConfigFileDirs& dirs);

}  // namespace cert

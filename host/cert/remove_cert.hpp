#pragma once
// vorodor --remove-cert: undoes --make-cert: tlsEnable=false, the files it wrote, the trust entries.
#include "config/ini_cfg.hpp"
#include "host/cert/cert_context.hpp"

namespace cert {

// Only files this command's authority made are removed; others are named and left. kCertDone,
// kTrustIncomplete (a store could not be changed) or kCertFailed (the configuration could not be
// written, so nothing was removed, or a file could not be removed).
int removeCert(IniCfg& cfg, const CertContext& context, const Say& say);

}  // namespace cert

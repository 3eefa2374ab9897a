#pragma once
// vorodor --make-cert: the local authority (made once, kept while it fits), the service's
// certificate, tlsEnable=true, and the authority's trust in the user's browsers.
#include "config/ini_cfg.hpp"
#include "host/cert/cert_context.hpp"

namespace cert {

// Writes every file and the configuration together or none of them, then adds the trust entries.
// kCertDone, kTrustIncomplete (files in place, some store unchanged) or kCertFailed (nothing written).
int makeCert(IniCfg& cfg, const CertContext& context, const Say& say);

}  // namespace cert

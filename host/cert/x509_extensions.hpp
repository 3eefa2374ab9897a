#pragma once
// The X.509 v3 extensions of the authority and the service's certificate. Names from the
// configuration are put in as structures, never spliced into the library's extension text.
#include <vector>

#include "host/cert/openssl_handles.hpp"
#include "host/cert/served_names.hpp"

namespace cert {

// A fixed extension in the library's text form, e.g. (NID_basic_constraints, "critical,CA:TRUE").
// `issuer` is the signing certificate (the subject itself for a self-signed one).
bool addTextExtension(X509* subject, X509* issuer, int nid, const char* value);

// subjectAltName with every name (DNS or IP).
bool addSubjectAltNames(X509* subject, const std::vector<ServedName>& names);

// nameConstraints, critical: only these names are permitted (IP addresses as single hosts).
ExtensionPtr nameConstraintsFor(const std::vector<ServedName>& names);

}  // namespace cert

#pragma once
// Making the local certificate authority and the service's certificate (ECDSA P-256, SHA-256).
#include <string>
#include <vector>

#include "host/cert/openssl_handles.hpp"
#include "host/cert/served_names.hpp"

namespace cert {

// What every authority this command makes is called; its common name starts with this.
inline constexpr const char* kAuthorityNamePrefix = "vorodor local authority";
inline constexpr int kAuthorityDays = 3650;
// Browsers refuse server certificates valid for longer.
inline constexpr int kServerDays = 397;

// "vorodor local authority for alice@desk", cut to the 64 bytes a common name may have.
std::string authorityCommonName(const std::string& user, const std::string& host);

// A self-signed authority that may sign only server certificates for `names`: basic constraints
// CA with path length 0, key usage certificate and CRL signing, name constraints to `names`.
bool makeAuthority(const std::string& commonName, const std::vector<ServedName>& names, KeyedCert& out);

// A certificate for `names` with a new key, signed by `authority`, for server authentication only.
bool issueServerCertificate(const KeyedCert& authority, const std::vector<ServedName>& names, KeyedCert& out);

}  // namespace cert

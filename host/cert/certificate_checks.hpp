#pragma once
// Questions about certificates already on disk: is an authority one of ours and still good for the
// names to serve, was a certificate issued by it.
#include <ctime>
#include <string>
#include <vector>

#include "host/cert/openssl_handles.hpp"
#include "host/cert/served_names.hpp"

namespace cert {

// Self-signed, and its common name is that of an authority this command makes.
bool isLocalAuthority(X509* cert);

// The common name of the certificate's subject; empty when it has none.
std::string commonName(X509* cert);

// The authority can go on signing: one of ours, `key` is its key, it is valid until `until`, and it
// is limited to exactly `names`.
bool authorityFits(const KeyedCert& authority, const std::vector<ServedName>& names, std::time_t until);

// `cert` names `authority` as its issuer and carries its signature.
bool issuedBy(X509* cert, X509* authority);

// `key` is the private key of `cert`.
bool isKeyOf(EVP_PKEY* key, X509* cert);

// "2027-01-31" for messages.
std::string expiryText(X509* cert);

}  // namespace cert

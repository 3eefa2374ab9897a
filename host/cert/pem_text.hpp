#pragma once
// Keys and certificates to and from PEM text.
#include <string>

#include "host/cert/openssl_handles.hpp"

namespace cert {

// Unencrypted PKCS #8; empty on failure.
std::string keyPem(EVP_PKEY* key);
std::string certPem(X509* cert);

// Nothing when the text holds no key or certificate.
KeyPtr keyFromPem(const std::string& text);
CertPtr certFromPem(const std::string& text);

// The same from a file; nothing when it is missing or unreadable too.
KeyPtr keyFromFile(const std::string& path);
CertPtr certFromFile(const std::string& path);

}  // namespace cert

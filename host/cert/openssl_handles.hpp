/*
 * Ties OpenSSL's C objects to unique_ptr, so that a handle going out of scope frees what it owns
 * on every return path.
 */
#pragma once
// Owning handles for the OpenSSL objects the certificate code passes around.
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace cert {

// One stateless deleter with an overload for each type, which adds nothing to the size of a
// handle. unique_ptr calls it for non-null pointers only. A handle for another type needs its own
// overload here.
struct OpenSslFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(GENERAL_NAME* p) const { GENERAL_NAME_free(p); }
    void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
    void operator()(NAME_CONSTRAINTS* p) const { NAME_CONSTRAINTS_free(p); }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using CertPtr = std::unique_ptr<X509, OpenSslFree>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree>;
using GeneralNamePtr = std::unique_ptr<GENERAL_NAME, OpenSslFree>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, OpenSslFree>;
using NameConstraintsPtr = std::unique_ptr<NAME_CONSTRAINTS, OpenSslFree>;

// A certificate with its private key.
struct KeyedCert {
    CertPtr cert;
    KeyPtr key;
};

}  // namespace cert

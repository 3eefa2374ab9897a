/*
 * Answers questions about certificates and keys through OpenSSL, combining the small checks into
 * the decision whether an authority can be kept. The checks that may fail in normal use empty
 * OpenSSL's error queue afterwards, so that a plain "no" does not turn up as the error of a later
 * call.
 */
#include "host/cert/certificate_checks.hpp"

#include <openssl/err.h>

#include "host/cert/certificates.hpp"
#include "host/cert/x509_extensions.hpp"

namespace cert {

namespace {

bool sameNameConstraints(X509* cert, const std::vector<ServedName>& names)
{
    const int at = X509_get_ext_by_NID(cert, NID_name_constraints, -1);
    ExtensionPtr wanted = nameConstraintsFor(names);
    if (at < 0 || !wanted)
        return false;
    X509_EXTENSION* present = X509_get_ext(cert, at);
    // The encoded bytes are compared, so a different encoding counts as different names, and an
    // extension not marked critical does not match either.
    return X509_EXTENSION_get_critical(present) == 1 &&
           ASN1_OCTET_STRING_cmp(X509_EXTENSION_get_data(present), X509_EXTENSION_get_data(wanted.get())) == 0;
}

}  // namespace

std::string commonName(X509* cert)
{
    X509_NAME* subject = X509_get_subject_name(cert);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (at < 0)
        return {};
    unsigned char* text = nullptr;
    // OpenSSL allocates the UTF-8 text, so it is copied and then released with OPENSSL_free. On
    // failure the pointer stays null, which that call accepts.
    const int length = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    std::string name = length > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length)) : "";
    OPENSSL_free(text);
    return name;
}

bool isLocalAuthority(X509* cert)
{
    const bool selfSigned = X509_check_issued(cert, cert) == X509_V_OK;
    ERR_clear_error();
    return selfSigned && commonName(cert).rfind(kAuthorityNamePrefix, 0) == 0;
}

bool authorityFits(const KeyedCert& authority, const std::vector<ServedName>& names, std::time_t until)
{
    X509* cert = authority.cert.get();
    // The null test comes first because the later checks read the certificate. X509_cmp_time
    // returns 0 for an unreadable time, so that counts as not fitting too.
    const bool fits = cert && isLocalAuthority(cert) && isKeyOf(authority.key.get(), cert) &&
                      X509_cmp_time(X509_get0_notAfter(cert), &until) > 0 && sameNameConstraints(cert, names);
    ERR_clear_error();
    return fits;
}

bool issuedBy(X509* cert, X509* authority)
{
    EVP_PKEY* key = X509_get0_pubkey(authority);
    // X509_check_issued compares names and extensions but no signature, hence X509_verify as well.
    const bool issued = key && X509_check_issued(authority, cert) == X509_V_OK && X509_verify(cert, key) == 1;
    ERR_clear_error();
    return issued;
}

bool isKeyOf(EVP_PKEY* key, X509* cert)
{
    const bool matches = key && X509_check_private_key(cert, key) == 1;
    ERR_clear_error();
    return matches;
}

std::string expiryText(X509* cert)
{
    std::tm when{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &when) != 1)
        return "?";
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &when);
    return text;
}

}  // namespace cert

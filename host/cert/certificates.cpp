/*
 * Creates key pairs and X.509 certificates, either a self-signed authority or a server certificate
 * signed by one. Both start from the same basic certificate, then receive issuer and extensions,
 * and are signed last because the signature covers everything before it. Work is done on a local
 * pair, which reaches the caller only when every step succeeded.
 */
#include "host/cert/certificates.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "host/cert/x509_extensions.hpp"

namespace cert {

namespace {

constexpr int kSerialBytes = 16;
constexpr long kDay = 24 * 60 * 60;
// Starting a minute back keeps a clock a little behind from rejecting a certificate made just now.
constexpr long kBackdate = 60;
// Compared with a size in bytes, so a name with multi-byte letters is cut at fewer than 64
// letters.
constexpr std::size_t kMaxCommonName = 64;
constexpr const char* kOrganisation = "vorodor";

KeyPtr newKey()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

// Fixing the top two bits leaves 126 random ones. A first byte of 0xFF becomes 0x7F and 0x00
// becomes 0x40, so the encoded number needs neither a leading zero byte nor fewer than 16 bytes.
bool setRandomSerial(X509* cert)
{
    unsigned char bytes[kSerialBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    bytes[0] &= 0x7F;  // positive
    bytes[0] |= 0x40;  // and of full length
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(bytes, sizeof bytes, nullptr), BN_free);
    return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert)) != nullptr;
}

bool setSubject(X509* cert, const std::string& commonName)
{
    // This pointer refers to the name inside the certificate, so the entries added below need no
    // setting back.
    X509_NAME* name = X509_get_subject_name(cert);
    return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(kOrganisation),
                                      -1, -1, 0) == 1 &&
           X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1;
}

// Version 3, a random serial, the subject and its key, valid for `days` from a minute ago.
CertPtr newCertificate(const std::string& commonName, EVP_PKEY* key, int days)
{
    CertPtr cert(X509_new());
    // The backdate is taken off the end as well, so the validity stays `days` long instead of a
    // minute more, which matters where the length itself is limited.
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 || !setRandomSerial(cert.get()) ||
        !setSubject(cert.get(), commonName) || X509_set_pubkey(cert.get(), key) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdate) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay - kBackdate))
        return nullptr;
    return cert;
}

// On failure `out` keeps what it held.
bool finish(bool built, KeyedCert& made, KeyedCert& out)
{
    ERR_clear_error();
    if (!built)
        return false;
    out = std::move(made);
    return true;
}

// A UTF-8 sequence cut off at the end goes whole.
void dropCutSequence(std::string& text)
{
    // Steps back over continuation bytes until text[start - 1] is the lead byte. For E2 82, the
    // start of a three-byte sequence, the lead asks for 3 bytes and 2 are there, so both go; a
    // complete C3 A9 stays.
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (text.size() - (start - 1) < length)
        text.resize(start - 1);
}

}  // namespace

std::string authorityCommonName(const std::string& user, const std::string& host)
{
    // The prefix and " for " take 28 bytes, which leaves 36 for user@host. Cutting at the end
    // keeps the prefix whole, and isLocalAuthority depends on it.
    std::string name = std::string(kAuthorityNamePrefix) + " for " + user + "@" + host;
    if (name.size() > kMaxCommonName) {
        name.resize(kMaxCommonName);
        dropCutSequence(name);
    }
    return name;
}

bool makeAuthority(const std::string& commonName, const std::vector<ServedName>& names, KeyedCert& out)
{
    KeyedCert made;
    made.key = newKey();
    if (made.key)
        made.cert = newCertificate(commonName, made.key.get(), kAuthorityDays);
    X509* cert = made.cert.get();
    ExtensionPtr constraints = nameConstraintsFor(names);
    // Taking its own subject as issuer makes it self-signed. The "hash" identifier is computed
    // from the public key, which newCertificate has already set. X509_sign returns the signature's
    // length, so success is any positive value.
    const bool built = cert && constraints && X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1 &&
                       addTextExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
                       addTextExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                       addTextExtension(cert, cert, NID_subject_key_identifier, "hash") &&
                       X509_add_ext(cert, constraints.get(), -1) == 1 &&
                       X509_sign(cert, made.key.get(), EVP_sha256()) > 0;
    return finish(built, made, out);
}

// `authority` must hold both certificate and key, as neither is tested here.
bool issueServerCertificate(const KeyedCert& authority, const std::vector<ServedName>& names, KeyedCert& out)
{
    KeyedCert made;
    made.key = newKey();
    // The common name is fixed; browsers match the host against the subject alternative names,
    // which come from `names`.
    if (made.key)
        made.cert = newCertificate("localhost", made.key.get(), kServerDays);
    X509* cert = made.cert.get();
    X509* issuer = authority.cert.get();
    // The issuer goes along with each extension because "keyid:always" copies its subject key
    // identifier, and fails when it has none.
    const bool built = cert && X509_set_issuer_name(cert, X509_get_subject_name(issuer)) == 1 &&
                       addTextExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE") &&
                       addTextExtension(cert, issuer, NID_key_usage, "critical,digitalSignature") &&
                       addTextExtension(cert, issuer, NID_ext_key_usage, "serverAuth") &&
                       addTextExtension(cert, issuer, NID_subject_key_identifier, "hash") &&
                       addTextExtension(cert, issuer, NID_authority_key_identifier, "keyid:always") &&
                       addSubjectAltNames(cert, names) && X509_sign(cert, authority.key.get(), EVP_sha256()) > 0;
    return finish(built, made, out);
}

}  // namespace cert

/*
 * Turns keys and certificates into PEM text and back through OpenSSL memory BIOs. The file
 * variants read the whole file first and then take the same path as text. A failure comes back as
 * an empty string or an empty handle, without a reason.
 */
#include "host/cert/pem_text.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "platform/whole_file.hpp"

namespace cert {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// The bytes belong to the BIO, so they are copied out before it is freed. A failed write gives an
// empty string even when part of the text reached the BIO.
std::string drain(BIO* bio, bool written)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return written && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// An encrypted key is not ours: refuse it rather than ask for a passphrase on the terminal.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

// The BIO reads the text in place, so the string must outlive it.
BioPtr reader(const std::string& text)
{
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
}

}  // namespace

std::string keyPem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    return bio ? drain(bio.get(), PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1)
               : std::string();
}

std::string certPem(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    return bio ? drain(bio.get(), PEM_write_bio_X509(bio.get(), cert) == 1) : std::string();
}

KeyPtr keyFromPem(const std::string& text)
{
    BioPtr bio = reader(text);
    KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    // A failed parse leaves entries in the thread's OpenSSL error queue; clearing them keeps a
    // later call from being blamed for them.
    ERR_clear_error();
    return key;
}

CertPtr certFromPem(const std::string& text)
{
    BioPtr bio = reader(text);
    CertPtr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    ERR_clear_error();
    return cert;
}

KeyPtr keyFromFile(const std::string& path)
{
    std::string text;
    return platform::readWholeFile(path, text) == 0 ? keyFromPem(text) : nullptr;
}

CertPtr certFromFile(const std::string& path)
{
    std::string text;
    return platform::readWholeFile(path, text) == 0 ? certFromPem(text) : nullptr;
}

}  // namespace cert

/*
 * Connects OpenSSL's session-ticket callback to a key ring stored in a slot of the SSL_CTX. To
 * issue a ticket, the callback writes the current set's name and a fresh IV, then readies cipher
 * and MAC for sealing. For a received ticket, it finds the set by name and readies the same pair
 * for opening. Both work on a copy of the set, so the ring's lock is not held during the
 * cryptography.
 */
#include "server/ticket_key_callback.hpp"

#include <cstring>
#include <optional>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "server/ticket_key_ring.hpp"

namespace {

// A resumed session is good for ten minutes, however long its ticket's key stays accepted.
constexpr long kTicketSessionTimeout = 600;
// AES in CBC mode takes one block, 16 bytes, as its IV.
constexpr int kIvLength = 16;

int ringIndex()
{
    // No free function is registered, because the context does not own the ring.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool initMac(EVP_MAC_CTX* mac, TicketKeySet& set)
{
    // A writable array, since the parameter constructor takes a non-const char pointer; the length
    // 0 below makes it measure the string.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, set.hmacKey.data(), set.hmacKey.size()),
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    return EVP_MAC_CTX_set_params(mac, params) == 1;
}

int issue(SSL* ssl, TicketKeyRing& ring, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher,
          EVP_MAC_CTX* mac)
{
    // A negative result reports an error to the library, which fails the handshake.
    std::optional<TicketKeySet> set = ring.forIssuing();
    if (!set || SSL_SESSION_set_timeout(SSL_get_session(ssl), kTicketSessionTimeout) != 1)
        return -1;
    std::memcpy(name, set->name.data(), set->name.size());
    // Many tickets share one AES key, so each gets its own random IV, drawn before the cipher is
    // set up with it.
    if (RAND_bytes(iv, kIvLength) != 1 ||
        EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, set->aesKey.data(), iv) != 1 || !initMac(mac, *set))
        return -1;
    return 1;
}

// 0 makes the library ignore the ticket and run a full handshake; 1 accepts it without renewal.
int receive(TicketKeyRing& ring, const unsigned char* name, const unsigned char* iv, EVP_CIPHER_CTX* cipher,
            EVP_MAC_CTX* mac)
{
    // A ticket from before the last two rotations, or from another run of the process, finds no
    // set here.
    std::optional<TicketKeySet> set = ring.forReceiving(name);
    if (!set || EVP_DecryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, set->aesKey.data(), iv) != 1 ||
        !initMac(mac, *set))
        return 0;
    return 1;
}

int ticketKeyCallback(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac,
                      int encrypt)
{
    auto* ring = static_cast<TicketKeyRing*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ringIndex()));
    // Without a ring, issuing is an error, but a received ticket merely costs a full handshake.
    if (!ring)
        return encrypt ? -1 : 0;
    return encrypt ? issue(ssl, *ring, name, iv, cipher, mac) : receive(*ring, name, iv, cipher, mac);
}

}  // namespace

bool installTicketKeys(SSL_CTX* ctx, TicketKeyRing& ring)
{
    // The ring goes into its slot before the callback is installed, so the callback can find it
    // from the first handshake.
    if (ringIndex() < 0 || SSL_CTX_set_ex_data(ctx, ringIndex(), &ring) != 1)
        return false;
    return SSL_CTX_set_tlsext_ticket_key_evp_cb(ctx, ticketKeyCallback) == 1;
}

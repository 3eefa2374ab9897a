/*
 * Tests TLS context setup and the rotation of session ticket keys with real OpenSSL objects but no
 * sockets. The suite writes a short-lived certificate and key to a temporary directory, from which
 * TlsContext::create loads them. A TicketKeyRing fed by a fake clock is tested alone, then behind
 * a context, where in-memory connections show whether an old ticket still resumes. The clock is a
 * local variable captured by reference, so moving it forward is all it takes to age the keys.
 */
#include "server/tls_context.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include "server/ticket_key_ring.hpp"

namespace fs = std::filesystem;

namespace {

// One deleter with an overload per OpenSSL type, so each unique_ptr picks the right free function
// by pointer type.
struct Free {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    void operator()(SSL* p) const { SSL_free(p); }
    void operator()(SSL_SESSION* p) const { SSL_SESSION_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, Free>;
using SslPtr = std::unique_ptr<SSL, Free>;
using SessionPtr = std::unique_ptr<SSL_SESSION, Free>;

bool writePem(const fs::path& file, const std::function<int(FILE*)>& write)
{
    FILE* out = std::fopen(file.c_str(), "w");
    if (!out)
        return false;
    // The PEM writers return 1 on success. The file is closed even after a failed write, and a
    // failing close counts too, as buffered data may only reach the disk then.
    const bool ok = write(out) == 1;
    return std::fclose(out) == 0 && ok;
}

// A self-signed P-256 certificate and its key, written once for the whole suite.
class TlsFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("tls-context-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::unique_ptr<EVP_PKEY, Free> key(EVP_EC_gen("P-256"));
        std::unique_ptr<X509, Free> cert(X509_new());
        ASSERT_TRUE(key && cert);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        // Using the subject as issuer makes it self-signed. Signing comes last because the
        // signature covers the fields set above.
        X509_set_issuer_name(cert.get(), name);
        X509_set_pubkey(cert.get(), key.get());
        ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
        ASSERT_TRUE(writePem(dir_ / "host.crt", [&](FILE* f) { return PEM_write_X509(f, cert.get()); }));
        ASSERT_TRUE(writePem(dir_ / "host.key", [&](FILE* f) {
            return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        }));
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static TlsSettings settings(int maxConnect = 400)
    {
        TlsSettings s;
        s.crtFile = "host.crt";
        s.keyFile = "host.key";
        // SetUpTestSuite writes no such file, yet the tests expect create to succeed: a missing CA
        // file must not be fatal.
        s.caFile = "none.pem";
        s.maxConnect = maxConnect;
        return s;
    }
    static ConfigFileDirs dirs() { return {dir_.string(), ""}; }

    static inline fs::path dir_;
};

class TlsSettingsTest : public TlsFiles, public ::testing::WithParamInterface<std::pair<int, long>> {};

TEST_P(TlsSettingsTest, AppliesTheSessionAndHandshakeSettings)
{
    const auto [maxConnect, cacheSize] = GetParam();
    TicketKeyRing ring;
    auto tls = TlsContext::create(settings(maxConnect), dirs(), ring);
    ASSERT_TRUE(tls);
    SSL_CTX* ctx = tls->native();
    EXPECT_EQ(SSL_CTX_sess_get_cache_size(ctx), cacheSize);
    EXPECT_EQ(SSL_CTX_get_session_cache_mode(ctx), SSL_SESS_CACHE_OFF);
    EXPECT_EQ(SSL_CTX_get_timeout(ctx), 7200);
    EXPECT_EQ(SSL_CTX_get_num_tickets(ctx), 3u);
    EXPECT_EQ(SSL_CTX_get_verify_depth(ctx), 5);
    EXPECT_EQ(SSL_CTX_get_verify_mode(ctx), SSL_VERIFY_NONE);
    const uint64_t options = SSL_OP_ALL | SSL_OP_ENABLE_KTLS | SSL_OP_CIPHER_SERVER_PREFERENCE;
    EXPECT_EQ(SSL_CTX_get_options(ctx) & options, options);
}

// The expected sizes fit half of maxConnect in whole numbers, but at least 300: 1000 gives 500,
// 601 gives 300 after truncation, while 400 would give 200 and 0 nothing, so both are raised to
// 300.
INSTANTIATE_TEST_SUITE_P(CacheSize, TlsSettingsTest,
                         ::testing::Values(std::pair{400, 300L}, std::pair{1000, 500L}, std::pair{601, 300L},
                                           std::pair{0, 300L}));

TEST(TicketKeyRing, RotatesOnceADayAndKeepsThePreviousSet)
{
    std::int64_t now = 1000;
    TicketKeyRing ring([&now] { return now; });
    const auto first = ring.forIssuing();
    ASSERT_TRUE(first);
    now += TicketKeyRing::kRotationSeconds;  // a full day is not yet past it
    EXPECT_EQ(ring.forIssuing()->name, first->name);
    now += 1;
    const auto second = ring.forIssuing();
    ASSERT_TRUE(second);
    EXPECT_NE(second->name, first->name);
    EXPECT_EQ(second->created, now);
    EXPECT_TRUE(ring.forReceiving(first->name.data()));
    now = 500;  // a clock behind the current set rotates too
    // Second rotation: `second` becomes the previous set and `first`, two sets back, is dropped.
    const auto third = ring.forIssuing();
    EXPECT_NE(third->name, second->name);
    EXPECT_FALSE(ring.forReceiving(first->name.data()));
    EXPECT_EQ(ring.forReceiving(second->name.data())->aesKey, second->aesKey);
}

struct Handshake {
    bool completed = false;
    bool resumed = false;
    SessionPtr session;  // the client's session after it took in the server's tickets
};

// One client connection against `server`, entirely in memory.
Handshake connect(SSL_CTX* server, SSL_CTX* client, SSL_SESSION* resume)
{
    Handshake result;
    SslPtr s(SSL_new(server));
    SslPtr c(SSL_new(client));
    BIO* serverBio = nullptr;
    BIO* clientBio = nullptr;
    if (!s || !c || BIO_new_bio_pair(&serverBio, 0, &clientBio, 0) != 1)
        return result;
    // Each SSL takes over its BIO; passing the same one for reading and writing uses up a single
    // reference, so nothing here frees them.
    SSL_set_bio(s.get(), serverBio, serverBio);
    SSL_set_bio(c.get(), clientBio, clientBio);
    SSL_set_accept_state(s.get());
    SSL_set_connect_state(c.get());
    if (resume)
        SSL_set_session(c.get(), resume);
    bool serverDone = false;
    bool clientDone = false;
    // The client goes first because the server has nothing to answer before its hello. Wanting to
    // read just means it is the other side's turn; any other error ends the attempt with
    // `completed` false, and ten rounds bound a handshake that gets stuck.
    for (int round = 0; round < 10 && !(serverDone && clientDone); ++round) {
        for (auto [ssl, done] : {std::pair{c.get(), &clientDone}, std::pair{s.get(), &serverDone}}) {
            if (*done)
                continue;
            const int rc = SSL_do_handshake(ssl);
            if (rc == 1)
                *done = true;
            else if (SSL_get_error(ssl, rc) != SSL_ERROR_WANT_READ)
                return result;
        }
    }
    result.completed = serverDone && clientDone;
    // TLS 1.3 tickets follow the handshake: a read takes them in.
    char byte;
    SSL_read(c.get(), &byte, 1);
    result.resumed = SSL_session_reused(c.get()) == 1;
    // get1 adds a reference, which SessionPtr then owns, so the session outlives the connection
    // freed on return.
    result.session.reset(SSL_get1_session(c.get()));
    SSL_shutdown(c.get());  // a connection freed without it leaves its session not resumable
    return result;
}

class TicketRotation : public TlsFiles, public ::testing::WithParamInterface<int> {};

TEST_P(TicketRotation, TicketSurvivesOneRotationButNotTwo)
{
    std::int64_t now = 1000;
    TicketKeyRing ring([&now] { return now; });
    auto tls = TlsContext::create(settings(), dirs(), ring);
    ASSERT_TRUE(tls);
    SslCtxPtr client(SSL_CTX_new(TLS_client_method()));
    ASSERT_TRUE(client);
    // Caps the client at the version under test. Under TLS 1.2 the ticket arrives within the
    // handshake, under TLS 1.3 after it, so both paths are covered.
    SSL_CTX_set_max_proto_version(client.get(), GetParam());
    SSL_CTX_set_verify(client.get(), SSL_VERIFY_NONE, nullptr);

    const Handshake first = connect(tls->native(), client.get(), nullptr);
    ASSERT_TRUE(first.completed);
    ASSERT_FALSE(first.resumed);
    ASSERT_TRUE(first.session && SSL_SESSION_has_ticket(first.session.get()));
    EXPECT_EQ(SSL_SESSION_get_ticket_lifetime_hint(first.session.get()), 600u);
    const Handshake sameDay = connect(tls->native(), client.get(), first.session.get());
    EXPECT_TRUE(sameDay.completed && sameDay.resumed);

    // Only the ring sees this clock. OpenSSL measures session age in real time, so the ticket
    // itself does not expire and the outcome depends on the keys alone.
    now += TicketKeyRing::kRotationSeconds + 1;
    const Handshake nextDay = connect(tls->native(), client.get(), first.session.get());
    EXPECT_TRUE(nextDay.completed && nextDay.resumed);  // sealed with the previous key

    now += TicketKeyRing::kRotationSeconds + 1;
    // Offers the first session again, not one from `nextDay`, which may hold a ticket under a
    // newer key.
    const Handshake dayAfter = connect(tls->native(), client.get(), first.session.get());
    EXPECT_TRUE(dayAfter.completed);
    EXPECT_FALSE(dayAfter.resumed);  // its key is gone: a full handshake
}

INSTANTIATE_TEST_SUITE_P(Versions, TicketRotation, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION));

}  // namespace

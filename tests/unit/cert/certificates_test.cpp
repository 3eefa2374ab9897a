/*
 * Checks how a local authority and the server certificates it signs are made, matched and kept.
 * Served names are worked out from a host setting and go into the authority; the authority then
 * signs a server certificate for the same names. Keys and certificates are made in memory, and
 * OpenSSL's own checks confirm the results.
 */
#include "host/cert/certificates.hpp"

#include <ctime>

#include <gtest/gtest.h>

#include "host/cert/certificate_checks.hpp"
#include "host/cert/pem_text.hpp"

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;

std::vector<cert::ServedName> namesFor(const std::string& srvHost)
{
    std::vector<cert::ServedName> names;
    std::string error;
    EXPECT_TRUE(cert::servedNames(srvHost, names, error)) << error;
    return names;
}

cert::KeyedCert authorityFor(const std::vector<cert::ServedName>& names)
{
    cert::KeyedCert authority;
    EXPECT_TRUE(cert::makeAuthority(cert::authorityCommonName("desk", "front"), names, authority));
    return authority;
}

// Writes both halves to PEM and parses them again, so the result shares no object with its source
// and its halves can be recombined freely.
cert::KeyedCert copyOf(const cert::KeyedCert& k)
{
    return {cert::certFromPem(cert::certPem(k.cert.get())), cert::keyFromPem(cert::keyPem(k.key.get()))};
}

}  // namespace

TEST(Certificates, AuthorityIsKeptOnlyWhileItFitsTheNames)
{
    const auto names = namesFor("cards.local");
    const cert::KeyedCert authority = authorityFor(names);
    const std::time_t now = std::time(nullptr);
    // Read back from PEM, as the command finds it on disk.
    const cert::KeyedCert onDisk = copyOf(authority);
    ASSERT_TRUE(onDisk.cert && onDisk.key);
    EXPECT_TRUE(cert::isLocalAuthority(onDisk.cert.get()));
    EXPECT_EQ(cert::commonName(onDisk.cert.get()), "vorodor local authority for desk@front");
    // The time passed is when a server certificate issued now would end: the authority must
    // outlast it.
    EXPECT_TRUE(cert::authorityFits(onDisk, names, now + cert::kServerDays * kDay));

    EXPECT_FALSE(cert::authorityFits(onDisk, namesFor(""), now)) << "other names";
    EXPECT_FALSE(cert::authorityFits(onDisk, namesFor("cards.lan"), now)) << "other names";
    EXPECT_FALSE(cert::authorityFits(onDisk, names, now + (cert::kAuthorityDays + 1) * kDay)) << "expires first";
    // Made for the same names, so only the mismatched key can cause the refusal below.
    const cert::KeyedCert other = authorityFor(names);
    EXPECT_FALSE(cert::authorityFits({copyOf(authority).cert, copyOf(other).key}, names, now)) << "another key";
    EXPECT_FALSE(cert::authorityFits({nullptr, copyOf(authority).key}, names, now)) << "no certificate";
}

TEST(Certificates, ServerCertificateIsIssuedByItsAuthorityOnly)
{
    const auto names = namesFor("");
    const cert::KeyedCert authority = authorityFor(names);
    const cert::KeyedCert other = authorityFor(names);  // same name, another key
    cert::KeyedCert server;
    ASSERT_TRUE(cert::issueServerCertificate(authority, names, server));
    EXPECT_TRUE(cert::issuedBy(server.cert.get(), authority.cert.get()));
    // Both authorities carry the same name, so comparing issuer names alone would wrongly accept
    // this one.
    EXPECT_FALSE(cert::issuedBy(server.cert.get(), other.cert.get()));
    EXPECT_FALSE(cert::isLocalAuthority(server.cert.get()));
    EXPECT_EQ(X509_check_private_key(server.cert.get(), server.key.get()), 1);
    EXPECT_EQ(X509_check_host(server.cert.get(), "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(server.cert.get(), "::1", 0), 1);
    // Zero means no match, while an error would be negative; loopback addresses are matched
    // exactly, not as a range.
    EXPECT_EQ(X509_check_ip_asc(server.cert.get(), "127.0.0.2", 0), 0);
}

TEST(Certificates, AuthorityNameFitsACommonName)
{
    EXPECT_EQ(cert::authorityCommonName("a", "b"), "vorodor local authority for a@b");
    const std::string longHost(80, 'h');
    EXPECT_EQ(cert::authorityCommonName("desk", longHost).size(), 64u);
    // A two-byte letter cut in half is dropped whole.
    const std::string name = cert::authorityCommonName("d", std::string(31, 'h') + "\xc3\xa9\xc3\xa9");
    // The prefix takes 28 bytes, "d@" 2 and the host's letters 31, making 61. The first two-byte
    // letter reaches 63; the second would need 65, over the limit of 64.
    EXPECT_EQ(name, "vorodor local authority for d@" + std::string(31, 'h') + "\xc3\xa9");
}

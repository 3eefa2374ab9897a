#pragma once
// The two texts a page sees of the host identity record: its closing SHA-256 and the MD5 of those
// 32 raw bytes, both as lower-case hex.
#include <string>

#include "platform/host_identity_sources.hpp"

struct HostIdentityDigests {
    std::string sha256;
    std::string md5;
};

// False when a digest cannot be computed (the digest library refused).
bool hostIdentityDigests(const platform::IHostIdentitySources& sources, HostIdentityDigests& digests);

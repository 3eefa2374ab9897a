#pragma once
// The host fingerprint: a fixed 402-byte record of hardware facts closed by its own SHA-256.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host_identity_sources.hpp"

namespace HostIdentityLayout {
constexpr std::size_t PathDigest = 0;  // SHA-1, 20 bytes
constexpr std::size_t Macs = 20;       // three 6-byte slots
constexpr std::size_t Leaf0 = 38;      // CPUID 0: EAX, EBX, ECX, EDX
constexpr std::size_t Leaf1Eax = 54;
constexpr std::size_t Leaf1Edx = 66;
constexpr std::size_t BoardSerial = 70;
constexpr std::size_t ProductSerial = 170;
constexpr std::size_t ProductUuid = 270;
constexpr std::size_t TextSize = 100;
constexpr std::size_t RecordDigest = 370;  // SHA-256 of everything before it
constexpr std::size_t Size = 402;
}  // namespace HostIdentityLayout

using HostIdentityRecord = std::array<std::uint8_t, HostIdentityLayout::Size>;

// Fills the record from the sources; false only when the digest library fails.
bool buildHostIdentityRecord(const platform::IHostIdentitySources& sources, HostIdentityRecord& record);

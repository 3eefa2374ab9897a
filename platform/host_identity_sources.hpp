#pragma once
// The hardware facts a host fingerprint is made of: on Linux read from sysfs, the ethtool interface and
// CPUID; on Windows from SetupAPI device interfaces, the NDIS permanent-address query, CPUID and WMI.
// Every read may fail; callers decide what a failure means.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using MacAddress = std::array<std::uint8_t, 6>;

struct NetworkAdapter {
    std::string devicePath;     // canonical sysfs path of the adapter's device (Windows: its device-interface path)
    std::string interfaceName;  // kernel interface name, the handle of the ethtool query (Windows: the path again)
};

struct CpuidWords {
    std::uint32_t leaf0[4]{};  // EAX, EBX, ECX, EDX
    std::uint32_t leaf1Eax = 0;
    std::uint32_t leaf1Edx = 0;
};

enum class DmiField {
    BoardSerial,
    ProductUuid,
    ProductSerial,
    BiosSerial,
};

class IHostIdentitySources {
public:
    virtual ~IHostIdentitySources() = default;
    // Canonical device path of the first processor; empty when there is none.
    virtual std::optional<std::string> processorPath() const = 0;
    // Network adapters whose device is a PCI function, in a stable order.
    virtual std::vector<NetworkAdapter> pciNetworkAdapters() const = 0;
    // The adapter's burnt-in Ethernet address; empty when it cannot be queried or is not 6 bytes.
    virtual std::optional<MacAddress> permanentAddress(const std::string& interfaceName) const = 0;
    // Zero words where the processor has no CPUID instruction.
    virtual CpuidWords cpuid() const = 0;
    // The firmware's text for the field; empty when it is absent or unreadable (most DMI files are
    // readable by root only).
    virtual std::optional<std::string> dmiText(DmiField field) const = 0;
};

// This system's sources.
std::unique_ptr<IHostIdentitySources> systemHostIdentitySources();

// The Linux sources under a sysfs root ("/sys" on a running system; a fake tree in tests).
//
// Device paths: the processor is the canonical path of devices/system/cpu/cpu0. A network adapter is
// the canonical path of class/net/<name>/device. An adapter counts as PCI when that device's bus (its
// subsystem link) is bus/pci, or when it is a virtio device whose parent is on bus/pci (a virtio
// adapter is a PCI function on other systems too). The path text alone cannot decide this: USB and
// other bridged adapters also live below a PCI host controller's path. Adapters are ordered by device
// path, then interface name, so the order survives interface renames and probing order.
class SysfsHostIdentitySources : public IHostIdentitySources {
public:
    explicit SysfsHostIdentitySources(std::string sysRoot = "/sys");

    std::optional<std::string> processorPath() const override;
    std::vector<NetworkAdapter> pciNetworkAdapters() const override;
    std::optional<MacAddress> permanentAddress(const std::string& interfaceName) const override;
    CpuidWords cpuid() const override;
    std::optional<std::string> dmiText(DmiField field) const override;

private:
    bool onPci(const std::string& devicePath) const;

    std::string sysRoot_;
};

}  // namespace platform

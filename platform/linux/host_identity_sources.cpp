#include "platform/host_identity_sources.hpp"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace fs = std::filesystem;

namespace platform {
namespace {

// The kernel's MAX_ADDR_LEN: the longest hardware address the ethtool query may return.
constexpr std::uint32_t kMaxHardwareAddress = 32;

std::optional<fs::path> canonicalPath(const fs::path& path)
{
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return resolved;
}

bool onBus(const fs::path& device, const fs::path& bus)
{
    const auto subsystem = canonicalPath(device / "subsystem");
    return subsystem && *subsystem == bus;
}

// The DMI file behind each field. The firmware has no BIOS serial of its own in sysfs (on other
// systems that serial is the product serial again), so the fallback reads the enclosure serial: the
// other serial number the firmware sets. Like the product serial it is readable by root only, so
// for other users the fallback fails as well and the caller keeps its working text.
const char* dmiFileName(DmiField field)
{
    switch (field) {
        case DmiField::BoardSerial:
            return "board_serial";
        case DmiField::ProductUuid:
            return "product_uuid";
        case DmiField::ProductSerial:
            return "product_serial";
        case DmiField::BiosSerial:
            return "chassis_serial";
    }
    return "";
}

}  // namespace

std::unique_ptr<IHostIdentitySources> systemHostIdentitySources()
{
    return std::make_unique<SysfsHostIdentitySources>();
}

SysfsHostIdentitySources::SysfsHostIdentitySources(std::string sysRoot) :
    sysRoot_(std::move(sysRoot))
{
}

std::optional<std::string> SysfsHostIdentitySources::processorPath() const
{
    const auto path = canonicalPath(fs::path(sysRoot_) / "devices/system/cpu/cpu0");
    if (!path)
        return std::nullopt;
    return path->string();
}

bool SysfsHostIdentitySources::onPci(const std::string& devicePath) const
{
    const auto root = canonicalPath(sysRoot_);
    if (!root)
        return false;
    const fs::path device(devicePath);
    if (onBus(device, *root / "bus/pci"))
        return true;
    return onBus(device, *root / "bus/virtio") && onBus(device.parent_path(), *root / "bus/pci");
}

std::vector<NetworkAdapter> SysfsHostIdentitySources::pciNetworkAdapters() const
{
    std::vector<NetworkAdapter> adapters;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(sysRoot_) / "class/net", ec), end; !ec && it != end; it.increment(ec)) {
        // Virtual interfaces have no device link and drop out here.
        const auto device = canonicalPath(it->path() / "device");
        if (device && onPci(device->string()))
            adapters.push_back({device->string(), it->path().filename().string()});
    }
    std::sort(adapters.begin(), adapters.end(), [](const NetworkAdapter& a, const NetworkAdapter& b) {
        return std::tie(a.devicePath, a.interfaceName) < std::tie(b.devicePath, b.interfaceName);
    });
    return adapters;
}

std::optional<MacAddress> SysfsHostIdentitySources::permanentAddress(const std::string& interfaceName) const
{
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ)
        return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;

    // The request header followed by room for the address it returns.
    alignas(ethtool_perm_addr) std::uint8_t buffer[sizeof(ethtool_perm_addr) + kMaxHardwareAddress] = {};
    auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
    request->cmd = ETHTOOL_GPERMADDR;
    request->size = kMaxHardwareAddress;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, interfaceName.data(), interfaceName.size());
    ifr.ifr_data = reinterpret_cast<char*>(buffer);
    const int rc = ::ioctl(fd, SIOCETHTOOL, &ifr);
    ::close(fd);

    MacAddress mac{};
    if (rc < 0 || request->size != mac.size())
        return std::nullopt;
    std::copy_n(request->data, mac.size(), mac.begin());
    return mac;
}

CpuidWords SysfsHostIdentitySources::cpuid() const
{
    CpuidWords words;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        words.leaf0[0] = eax;
        words.leaf0[1] = ebx;
        words.leaf0[2] = ecx;
        words.leaf0[3] = edx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        words.leaf1Eax = eax;
        words.leaf1Edx = edx;
    }
#endif
    return words;
}

std::optional<std::string> SysfsHostIdentitySources::dmiText(DmiField field) const
{
    std::ifstream file(fs::path(sysRoot_) / "class/dmi/id" / dmiFileName(field), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    // sysfs ends every attribute with a newline that is not part of the firmware's text.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace platform

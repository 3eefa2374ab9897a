/*
 * Gathers the facts that identify this machine: device paths from the setup API, permanent
 * addresses from the network drivers, CPUID words from the processor and firmware texts from WMI.
 * The WMI connection is made once, when the source object is built, and serves each later dmiText
 * call; the other facts are fetched anew on every call. A fact that cannot be had comes back as
 * nullopt, an empty list or untouched words, not as an exception of this code's own.
 */
#include "platform/host_identity_sources.hpp"

// initguid before the headers that declare the GUIDs, so this source defines them.
#include <initguid.h>

#include <winsock2.h>
#include <windows.h>

#include <winioctl.h>

#include <ntddndis.h>
#include <setupapi.h>
#include <wbemidl.h>

#include <cpuid.h>
#include <cwctype>
#include <vector>

#include "platform/windows/wide_text.hpp"

namespace platform {

namespace {

// The device-interface classes of processors and of network adapters.
DEFINE_GUID(kProcessorInterfaces, 0x97FADB10, 0x4E33, 0x40AE, 0x35, 0x9C, 0x8B, 0xEF, 0x02, 0x9D, 0xBD, 0xD0);
DEFINE_GUID(kNetworkInterfaces, 0xAD498944, 0x762F, 0x11D0, 0x8D, 0xCB, 0x00, 0xC0, 0x4F, 0xC3, 0x35, 0x8C);

// The device paths of the present interfaces of a class, in the order the setup API lists them.
std::vector<std::wstring> devicePaths(const GUID& interfaceClass)
{
    std::vector<std::wstring> paths;
    HDEVINFO set = SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    // cbSize tells the API which structure version it is given; the enumeration fails without it.
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof item;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, i, &item); ++i) {
        DWORD size = 0;
        // This first call only asks for the size and is expected to fail for want of a buffer. If
        // it fails for another reason, size stays 0 and the item is skipped.
        SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        std::vector<unsigned char> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // The fixed size of the structure, not that of the buffer: the path runs on past the
        // structure's end, and the API rejects other values.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &item, detail, size, nullptr, nullptr))
            paths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// "\\?\pci#ven_...": after the four characters of the prefix, the bus name.
bool onPci(const std::wstring& path)
{
    constexpr std::size_t kPrefix = 4;
    // Guards the three reads below: a path needs at least 4 + 3 = 7 characters.
    if (path.size() < kPrefix + 3)
        return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::towlower(path[kPrefix + i]) != L"pci"[i])
            return false;
    return true;
}

// One WMI property read as text: the first object of a WQL query, a string property only. COM is set
// up for the call on this thread and taken down again when this call set it up.
class WmiQuery {
public:
    // Connects in steps, each of which needs the one before. A failed step returns with services_
    // null, which makes text() answer nullopt, while ownsCom_ still records what the destructor
    // must undo.
    WmiQuery()
    {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // S_FALSE, for a thread already set up the same way, is a success too and needs its own
        // CoUninitialize. RPC_E_CHANGED_MODE means COM runs here in another mode: it can be used,
        // but this object must not take it down.
        ownsCom_ = SUCCEEDED(init);
        if (FAILED(init) && init != RPC_E_CHANGED_MODE)
            return;
        const HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        // Security is set once per process; RPC_E_TOO_LATE says that it is settled already, and
        // the connection goes on under those settings.
        if (FAILED(security) && security != RPC_E_TOO_LATE)
            return;
        IWbemLocator* locator = nullptr;
        if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                    reinterpret_cast<void**>(&locator))))
            return;
        BSTR space = SysAllocString(L"ROOT\\CIMV2");
        const HRESULT connected = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_);
        SysFreeString(space);
        locator->Release();
        if (FAILED(connected)) {
            services_ = nullptr;
            return;
        }
        // Lets WMI act under the caller's identity on this proxy; the result is not checked, so a
        // refusal shows up later as a failed query.
        CoSetProxyBlanket(services_, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    }

    // The proxy has to be released while COM is still up, hence this order. COM's set-up is
    // counted per thread, so the object must be destroyed on the thread that built it.
    ~WmiQuery()
    {
        if (services_)
            services_->Release();
        if (ownsCom_)
            CoUninitialize();
    }

    // A copy would release services_ and take COM down a second time.
    WmiQuery(const WmiQuery&) = delete;
    WmiQuery& operator=(const WmiQuery&) = delete;

    std::optional<std::string> text(const wchar_t* query, const wchar_t* property) const
    {
        if (!services_)
            return std::nullopt;
        // COM automation expects BSTRs, which carry their length in front of the text, so plain
        // wide literals will not do.
        BSTR language = SysAllocString(L"WQL");
        BSTR statement = SysAllocString(query);
        IEnumWbemClassObject* results = nullptr;
        // Returns before the query has finished; the waiting, and any late error, falls to Next
        // below.
        const HRESULT ran = services_->ExecQuery(language, statement, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                                 nullptr, &results);
        SysFreeString(language);
        SysFreeString(statement);
        if (FAILED(ran))
            return std::nullopt;
        std::optional<std::string> value;
        IWbemClassObject* object = nullptr;
        ULONG count = 0;
        // An empty result is S_FALSE, which SUCCEEDED accepts, so only count tells whether there
        // is an object.
        if (SUCCEEDED(results->Next(WBEM_INFINITE, 1, &object, &count)) && count == 1) {
            VARIANT field;
            VariantInit(&field);
            // A property without a value arrives as VT_NULL and leaves value empty, as does one
            // that is not a string.
            if (SUCCEEDED(object->Get(property, 0, &field, nullptr, nullptr)) && field.vt == VT_BSTR && field.bstrVal)
                value = windows::fromWide(field.bstrVal, CP_UTF8);
            // Frees the string that Get placed in field, so it must follow the conversion.
            VariantClear(&field);
            object->Release();
        }
        results->Release();
        return value;
    }

private:
    IWbemServices* services_ = nullptr;
    bool ownsCom_ = false;
};

class WindowsHostIdentitySources : public IHostIdentitySources {
public:
    std::optional<std::string> processorPath() const override
    {
        const auto paths = devicePaths(kProcessorInterfaces);
        if (paths.empty())
            return std::nullopt;
        // With several processors listed, the first path stands for the machine, so the result
        // depends on the setup API's order.
        return windows::fromWide(paths.front(), CP_UTF8);
    }

    std::vector<NetworkAdapter> pciNetworkAdapters() const override
    {
        std::vector<NetworkAdapter> adapters;
        for (const auto& path : devicePaths(kNetworkInterfaces)) {
            if (!onPci(path))
                continue;
            const std::string text = windows::fromWide(path, CP_UTF8);
            // The device path fills both fields, and permanentAddress can open it as an interface
            // name.
            adapters.push_back({text, text});
        }
        return adapters;
    }

    std::optional<MacAddress> permanentAddress(const std::string& interfaceName) const override
    {
        // An access of 0 opens the device for queries only, with no right to read or write data.
        HANDLE adapter = CreateFileW(windows::toWide(interfaceName, CP_UTF8).c_str(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (adapter == INVALID_HANDLE_VALUE)
            return std::nullopt;
        DWORD oid = OID_802_3_PERMANENT_ADDRESS;
        MacAddress mac{};
        DWORD size = 0;
        // The OID goes in as the input buffer and the driver writes the address straight into mac.
        const bool ok = DeviceIoControl(adapter, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof oid, mac.data(),
                                        static_cast<DWORD>(mac.size()), &size, nullptr) != 0;
        CloseHandle(adapter);
        // A shorter answer would leave zeros at the end of mac, so only a full-length one counts.
        if (!ok || size != mac.size())
            return std::nullopt;
        return mac;
    }

    CpuidWords cpuid() const override
    {
        CpuidWords words;
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // __get_cpuid gives 0 when the processor lacks the leaf; the words then keep their initial
        // values.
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
        return words;
    }

    std::optional<std::string> dmiText(DmiField field) const override
    {
        // Each field is one property of a WMI class, and the query runs anew at each call.
        switch (field) {
            case DmiField::BoardSerial:
                return wmi_.text(L"SELECT * FROM Win32_BaseBoard", L"SerialNumber");
            case DmiField::ProductUuid:
                return wmi_.text(L"SELECT * FROM Win32_ComputerSystemProduct", L"UUID");
            case DmiField::ProductSerial:
                return wmi_.text(L"SELECT * FROM Win32_ComputerSystemProduct", L"IdentifyingNumber");
            case DmiField::BiosSerial:
                return wmi_.text(L"SELECT * FROM Win32_BIOS", L"SerialNumber");
        }
        // Reached only by a value outside the cases above.
        return std::nullopt;
    }

private:
    // Built with the source object, so creating that object already sets up COM and connects to
    // WMI.
    WmiQuery wmi_;
};

}  // namespace

std::unique_ptr<IHostIdentitySources> systemHostIdentitySources()
{
    return std::make_unique<WindowsHostIdentitySources>();
}

}  // namespace platform

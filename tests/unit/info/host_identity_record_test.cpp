// The host identity record built from a fake sysfs tree, checked byte for byte against a record
// assembled here with OpenSSL's EVP digests; and a fixed input against digests from Python's hashlib.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "info/host_identity_digests.hpp"
#include "info/host_identity_record.hpp"

namespace fs = std::filesystem;
using platform::CpuidWords;
using platform::DmiField;
using platform::MacAddress;

namespace {

// A temporary tree with the parts of sysfs that the record is built from: devices, buses, network
// interfaces and DMI files. Each object has its own directory and removes it at the end, so a test
// sees only what it added itself.
class FakeSysfs {
public:
    FakeSysfs()
    {
        char pattern[] = "/tmp/vorodor-sysfs-XXXXXX";
        // Resolved up front, so the paths handed out by the add functions contain no link from the
        // temporary directory and can be compared with resolved device paths.
        root_ = fs::canonical(mkdtemp(pattern));
        for (const char* bus : {"pci", "virtio", "usb", "platform"})
            fs::create_directories(root_ / "bus" / bus);
        fs::create_directories(root_ / "class/net");
        fs::create_directories(root_ / "class/dmi/id");
    }
    ~FakeSysfs()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::string root() const { return root_.string(); }

    // Optional: a test that leaves this out has no cpu0 directory, and its path text then starts
    // with the adapters.
    std::string addProcessor()
    {
        fs::create_directories(root_ / "devices/system/cpu/cpu0");
        return (root_ / "devices/system/cpu/cpu0").string();
    }

    // A device below devices/ on the named bus; returns its path.
    std::string addDevice(const std::string& relative, const std::string& bus)
    {
        const fs::path device = root_ / "devices" / relative;
        fs::create_directories(device);
        // As in real sysfs, the last part of the link's target names the bus. Only the device
        // itself gets this link; parents made by create_directories have none, so a parent whose
        // bus matters must be added by its own call.
        fs::create_directory_symlink(root_ / "bus" / bus, device / "subsystem");
        return device.string();
    }

    // An interface; with an empty device it is virtual (no device link), like lo.
    void addInterface(const std::string& name, const std::string& device)
    {
        fs::create_directories(root_ / "class/net" / name);
        if (!device.empty())
            fs::create_directory_symlink(device, root_ / "class/net" / name / "device");
    }

    void writeDmi(const std::string& file, const std::string& text)
    {
        // The newline mimics a sysfs attribute and is absent from the expected texts, so the
        // reader has to strip it. Writing an empty text still creates the file, which makes it a
        // successful read, unlike a file that was never written.
        std::ofstream(root_ / "class/dmi/id" / file) << text << '\n';
    }

private:
    fs::path root_;
};

// The real sysfs reading with the two sources a fake tree cannot stand in for.
class KnownHardware : public platform::SysfsHostIdentitySources {
public:
    KnownHardware(const std::string& root, std::map<std::string, MacAddress> macs, CpuidWords words) :
        SysfsHostIdentitySources(root),
        macs_(std::move(macs)),
        words_(words)
    {
    }
    std::optional<MacAddress> permanentAddress(const std::string& name) const override
    {
        // An interface left out of the map stands for one whose address query fails.
        const auto it = macs_.find(name);
        if (it == macs_.end())
            return std::nullopt;
        return it->second;
    }
    CpuidWords cpuid() const override { return words_; }

private:
    std::map<std::string, MacAddress> macs_;
    CpuidWords words_;
};

// The bytes within a word differ enough to expose a wrong byte order: 0x000906EA must appear in
// the record as EA 06 09 00.
const CpuidWords kWords{{0x16, 0x756e6547, 0x6c65746e, 0x49656e69}, 0x000906EA, 0xBFEBFBFF};
const MacAddress kMacA{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacAddress kMacB{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const MacAddress kMacC{0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};

std::vector<std::uint8_t> evpDigest(const EVP_MD* md, const std::uint8_t* data, std::size_t length)
{
    // Sized by the digest itself: 20 bytes for SHA-1 and 32 for SHA-256. If the digest call fails,
    // the expectation reports it and the zeroed buffer is returned.
    std::vector<std::uint8_t> out(EVP_MD_get_size(md));
    unsigned size = 0;
    EXPECT_EQ(EVP_Digest(data, length, out.data(), &size, md, nullptr), 1);
    return out;
}

// What a test expects to go into the record. The path text must be ASCII because expectedRecord
// widens it by adding a zero byte to each character; the three texts may exceed their 100-byte
// slots and are cut there.
struct Expected {
    std::string pathText;  // ASCII
    std::vector<MacAddress> macs;
    std::string board, productSerial, uuid;
};

// Assembles the 402 bytes independently of the code under test: SHA-1 at 0, three MAC slots at 20,
// five CPUID words at 38, one more at 66, three 100-byte texts at 70, 170 and 270, and a SHA-256
// at 370. Bytes 58 to 65 and all unused space stay zero.
std::vector<std::uint8_t> expectedRecord(const Expected& e)
{
    std::vector<std::uint8_t> record(402, 0);
    std::vector<std::uint8_t> utf16;
    for (const char c : e.pathText) {
        utf16.push_back(static_cast<std::uint8_t>(c));
        utf16.push_back(0);
    }
    // The length is the number of characters, not of UTF-16 bytes, so only the first half of the
    // buffer is hashed. For "/sys" the buffer holds 8 bytes and the digest covers 4: '/', 0, 's',
    // 0.
    const auto sha1 = evpDigest(EVP_sha1(), utf16.data(), e.pathText.size());
    std::copy(sha1.begin(), sha1.end(), record.begin());
    // Three addresses fill bytes 20 to 37. A fourth would run into the CPUID words at 38, so
    // callers pass at most three.
    for (std::size_t i = 0; i < e.macs.size(); ++i)
        std::copy(e.macs[i].begin(), e.macs[i].end(), record.begin() + 20 + 6 * i);
    const std::uint32_t words[] = {kWords.leaf0[0], kWords.leaf0[1], kWords.leaf0[2], kWords.leaf0[3], kWords.leaf1Eax};
    // Least significant byte first, whatever the host's byte order. The fifth word, leaf1Eax,
    // lands at 38 + 16 = 54 and ends at 57.
    for (int w = 0; w < 5; ++w)
        for (int b = 0; b < 4; ++b)
            record[38 + 4 * w + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
    for (int b = 0; b < 4; ++b)
        record[66 + b] = static_cast<std::uint8_t>(kWords.leaf1Edx >> (8 * b));
    const std::pair<std::size_t, const std::string*> texts[] = {
        {70, &e.board}, {170, &e.productSerial}, {270, &e.uuid}};
    // A text of 100 bytes or more fills its slot with no terminator; a shorter one is followed by
    // the zeros already there.
    for (const auto& [offset, text] : texts)
        std::copy_n(text->begin(), std::min<std::size_t>(text->size(), 100), record.begin() + offset);
    // Has to come last, since it covers the 370 bytes before it, and its own 32 bytes complete the
    // 402.
    const auto sha256 = evpDigest(EVP_sha256(), record.data(), 370);
    std::copy(sha256.begin(), sha256.end(), record.begin() + 370);
    return record;
}

// Copies the record into a vector so it can be compared directly with expectedRecord. A builder
// that reports failure fails the test here, even if the bytes happen to match.
std::vector<std::uint8_t> build(const platform::IHostIdentitySources& sources)
{
    HostIdentityRecord record;
    EXPECT_TRUE(buildHostIdentityRecord(sources, record));
    return {record.begin(), record.end()};
}

}  // namespace

// Processor plus four PCI adapters (one of them virtio), a USB and a virtual one: three adapters reach
// the path text, the adapter whose query fails gives up its MAC slot to the next one.
TEST(HostIdentityRecord, LayoutFromFakeSysfs)
{
    FakeSysfs sys;
    const auto cpu = sys.addProcessor();
    const auto p1 = sys.addDevice("pci0000:00/0000:00:01.0", "pci");
    const auto p2 = sys.addDevice("pci0000:00/0000:00:02.0", "pci");
    // The PCI parent of the virtio device, added on its own so that it gets a bus link. No
    // interface points at it; eth0 hangs on the virtio child and still counts as a PCI adapter.
    sys.addDevice("pci0000:00/0000:00:03.0", "pci");
    const auto p3 = sys.addDevice("pci0000:00/0000:00:03.0/virtio1", "virtio");
    const auto p4 = sys.addDevice("pci0000:00/0000:00:04.0", "pci");
    // Its path also runs below a PCI address, yet its own bus is usb, so neither its path nor its
    // address may appear in the record.
    const auto usb = sys.addDevice("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "usb");
    sys.addInterface("enp0s4", p4);  // created first: order comes from the device paths
    sys.addInterface("enp0s2", p2);
    sys.addInterface("eth0", p3);
    sys.addInterface("enp0s1", p1);
    sys.addInterface("usb0", usb);
    sys.addInterface("lo", "");
    sys.writeDmi("board_serial", "BSN-42");
    sys.writeDmi("product_uuid", "4c4c4544-0042-3510-8052-b4c04f4a4d32");
    sys.writeDmi("product_serial", "PSN-7");

    // enp0s2 has no address here, but its path still enters the text. enp0s4 is the reverse: its
    // path is the fifth and is left out, while its address moves up into the third slot, bytes 32
    // to 37.
    const KnownHardware sources(sys.root(), {{"enp0s1", kMacA}, {"eth0", kMacB}, {"enp0s4", kMacC}, {"usb0", kMacA}},
                                kWords);
    EXPECT_EQ(
        build(sources),
        expectedRecord(
            {cpu + p1 + p2 + p3, {kMacA, kMacB, kMacC}, "BSN-42", "PSN-7", "4c4c4544-0042-3510-8052-b4c04f4a4d32"}));
}

TEST(HostIdentityRecord, NoPciAdaptersLeavesMacsZeroAndOnlyTheProcessorPath)
{
    FakeSysfs sys;
    const auto cpu = sys.addProcessor();
    sys.addInterface("usb0", sys.addDevice("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "usb"));
    sys.addInterface("end0", sys.addDevice("platform/soc/ff3f0000.ethernet", "platform"));
    sys.addInterface("lo", "");
    // Every interface has an address available, so zero MAC slots prove that these adapters were
    // passed over, not that their queries failed.
    const KnownHardware sources(sys.root(), {{"usb0", kMacA}, {"end0", kMacB}, {"lo", kMacC}}, kWords);

    const auto record = build(sources);
    // No DMI file exists, so all three text slots fall back to the path text, which here is the
    // processor path alone.
    EXPECT_EQ(record, expectedRecord({cpu, {}, cpu, cpu, cpu}));
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 20, record.begin() + 38), std::vector<std::uint8_t>(18, 0));
}

TEST(HostIdentityRecord, WithoutProcessorFourAdaptersEnterThePathText)
{
    FakeSysfs sys;
    std::string pathText;
    for (const char* function : {"01.0", "02.0", "03.0", "04.0", "05.0"}) {
        const auto device = sys.addDevice(std::string("pci0000:00/0000:00:") + function, "pci");
        sys.addInterface(std::string("if") + function, device);
        // The path text takes four paths in total. With no processor the first four adapters fill
        // it, and the fifth must be left out.
        if (std::string(function) != "05.0")
            pathText += device;
    }
    const KnownHardware sources(sys.root(), {}, kWords);
    EXPECT_EQ(build(sources), expectedRecord({pathText, {}, pathText, pathText, pathText}));
}

// A failed read keeps the working text: the device-path text at first, later the last text read.
TEST(HostIdentityRecord, WorkingTextFallback)
{
    // A marker for the path text, which depends on the temporary directory's name and is known
    // only once a case has built its tree. resolve() swaps it in.
    const std::string kPath = "<path>";
    const std::string longSerial(150, 'S');
    struct Case {
        const char* name;
        std::map<std::string, std::string> dmi;
        std::string board, productSerial, uuid;
    };
    // The board serial is read first, then the uuid, then the product serial, although the record
    // stores the product serial ahead of the uuid. With board "B", no uuid and product serial "P",
    // the uuid slot therefore repeats "B"; with uuid "U" and no serials, the product serial slot
    // becomes "U". An empty board text replaces the path text, so all three slots end up empty.
    const Case cases[] = {
        {"board unreadable", {{"product_uuid", "U"}, {"product_serial", "P"}}, kPath, "P", "U"},
        {"nothing readable", {}, kPath, kPath, kPath},
        {"uuid unreadable keeps the board text", {{"board_serial", "B"}, {"product_serial", "P"}}, "B", "P", "B"},
        {"product serial falls back to the chassis serial",
         {{"board_serial", "B"}, {"product_uuid", "U"}, {"chassis_serial", "C"}},
         "B",
         "C",
         "U"},
        {"both serials unreadable keep the uuid", {{"board_serial", "B"}, {"product_uuid", "U"}}, "B", "U", "U"},
        {"product serial wins over the chassis serial",
         {{"product_serial", "P"}, {"chassis_serial", "C"}},
         kPath,
         "P",
         kPath},
        {"empty text is a successful read", {{"board_serial", ""}}, "", "", ""},
        {"long text is cut at 100 bytes", {{"board_serial", longSerial}}, longSerial, longSerial, longSerial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so that a DMI file written for one cannot satisfy a read in
        // the next.
        FakeSysfs sys;
        std::string pathText = sys.addProcessor();
        // Added in descending order, while the expected text below has 1c.0 before 1f.6, so the
        // builder has to sort by device path.
        for (const char* function : {"1f.6", "1c.0"}) {
            const auto device = sys.addDevice(std::string("pci0000:00/0000:00:") + function, "pci");
            sys.addInterface(std::string("eno") + function, device);
        }
        pathText += sys.root() + "/devices/pci0000:00/0000:00:1c.0" + sys.root() + "/devices/pci0000:00/0000:00:1f.6";
        // Guarantees that the cases falling back to the path text also exercise the cut at 100
        // bytes.
        ASSERT_GT(pathText.size(), 100u);
        for (const auto& [file, text] : c.dmi)
            sys.writeDmi(file, text);
        const auto resolve = [&](const std::string& text) { return text == kPath ? pathText : text; };

        const KnownHardware sources(sys.root(), {}, kWords);
        EXPECT_EQ(build(sources),
                  expectedRecord({pathText, {}, resolve(c.board), resolve(c.productSerial), resolve(c.uuid)}));
    }
}

namespace {

// Fixed inputs without sysfs; the expected digests come from Python's hashlib over the same layout.
class FixedHardware : public platform::IHostIdentitySources {
public:
    // The last character takes two bytes in UTF-8 but one UTF-16 unit, so counting UTF-8 bytes
    // instead of units would hash a different length.
    std::optional<std::string> processorPath() const override { return "/sys/devices/system/cpu/cpu0/caf\xC3\xA9"; }
    std::vector<platform::NetworkAdapter> pciNetworkAdapters() const override
    {
        return {{"/sys/devices/pci0000:00/0000:00:1f.6", "eno1"},
                {"/sys/devices/pci0000:00/0000:00:03.0/virtio2", "eth0"}};
    }
    std::optional<MacAddress> permanentAddress(const std::string& name) const override
    {
        return name == "eno1" ? kMacA : kMacB;
    }
    CpuidWords cpuid() const override { return kWords; }
    std::optional<std::string> dmiText(DmiField field) const override
    {
        switch (field) {
            case DmiField::BoardSerial:
                return "L1HF65E00X9";
            case DmiField::ProductUuid:
                return "4c4c4544-0042-3510-8052-b4c04f4a4d32";
            case DmiField::ProductSerial:
                // With no product serial, the expected digests also cover a fallback.
                return std::nullopt;
            case DmiField::BiosSerial:
                return "CZC1234";
        }
        return std::nullopt;
    }
};

}  // namespace

// The path text holds a non-ASCII character, so the half-of-UTF-16 rule is exercised beyond ASCII;
// the md5 is that of the 32 raw SHA-256 bytes.
TEST(HostIdentityDigests, MatchHashlibForFixedInputs)
{
    // No input is read from the machine, so these digests are the same everywhere. A mismatch
    // means that the layout, the text handling or the hashing has changed.
    HostIdentityDigests digests;
    ASSERT_TRUE(hostIdentityDigests(FixedHardware(), digests));
    EXPECT_EQ(digests.sha256, "13b742d18c513fe0e53f1bf639f0685243c80f59ea1440ab5d43ce74db1ccb8d");
    EXPECT_EQ(digests.md5, "f1924036ea8dda85cea89b9544bc40bf");
}

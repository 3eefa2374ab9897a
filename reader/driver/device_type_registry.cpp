/*
 * Holds the constant table of device types and answers two questions from it: which row belongs to
 * a type code, and in what order the automatic search tries the types. The order is derived from
 * the rows, so moving a row changes the search. Both answers point into static storage, and a
 * driver is built only when its row's maker is called.
 */
#include "reader/driver/device_type_registry.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "reader/driver/ks_reader_ch340.hpp"
#include "reader/driver/ks_reader_serial.hpp"
#include "reader/driver/lx_reader_hid.hpp"
#include "reader/driver/pcsc_reader.hpp"
#include "reader/driver/pv_reader_hid.hpp"
#include "reader/driver/rf_reader.hpp"
#include "reader/driver/rl8000_reader.hpp"
#include "reader/driver/td_reader_ch9326.hpp"
#include "reader/driver/td_reader_serial.hpp"

namespace Dovrel {

namespace {

// Gives the driver classes makers of one plain function type, which a row can store; Driver must
// be default-constructible.
template <class Driver>
std::unique_ptr<ReaderDriver> make()
{
    return std::make_unique<Driver>();
}

// The searched rows come first, in the order the automatic search tries them.
const std::array kDeviceTypes{
    DeviceTypeRow{kDeviceTdCh9326, "TD CH9326 reader", make<TDReaderCH9326>, nullptr, true},
    DeviceTypeRow{kDeviceLxHid, "LX HID reader", make<LXReaderHid>, nullptr, true},
    DeviceTypeRow{kDevicePvHid, "PV HID reader", make<PVReaderHid>, nullptr, true},
    DeviceTypeRow{kDeviceKsCh340, "KS CH340 reader", make<KSReaderCH340>, nullptr, true},
    DeviceTypeRow{kDeviceTdSerial, "TD serial reader", make<TDReaderSerial>, &RfReader::tdSerialPort, true},
    DeviceTypeRow{kDeviceKsSerial, "KS serial reader", make<KSReaderSerial>, &RfReader::ksSerialPort, true},
    DeviceTypeRow{kDevicePcsc, "PC/SC reader", make<PcscReader>, &RfReader::pcscReaderName, true},
    DeviceTypeRow{kDeviceRfidLibrary, "RL8000 reader", make<RL8000Reader>, &RfReader::rfidConnection, false},
};

// Keeps row order: the present table gives 3, 1, 4, 6, 5, 2, 7, and the RL8000 type is left out.
std::vector<std::uint8_t> searchedTypes()
{
    std::vector<std::uint8_t> types;
    for (const DeviceTypeRow& row : kDeviceTypes) {
        if (row.searched)
            types.push_back(row.type);
    }
    return types;
}

}  // namespace

const DeviceTypeRow* findDeviceType(std::uint8_t type)
{
    // kDeviceAuto has no row and gives null, so callers must replace it with a real type first.
    const auto row = std::find_if(kDeviceTypes.begin(), kDeviceTypes.end(),
                                  [type](const DeviceTypeRow& r) { return r.type == type; });
    return row == kDeviceTypes.end() ? nullptr : &*row;
}

std::span<const std::uint8_t> searchOrder()
{
    // Built once, on the first call; the returned span needs storage that outlives the call.
    static const std::vector<std::uint8_t> order = searchedTypes();
    return order;
}

}  // namespace Dovrel

// The reader's current driver seen as one of its classes or bases: a driver class (TDReaderSerial, ...) or
// a frame base (IPVReader, ITDKmrReader, ILXReader, RfidDevice); null when it is none of them.
#pragma once

#include "reader/driver/ks_reader_ch340.hpp"
#include "reader/driver/ks_reader_serial.hpp"
#include "reader/driver/lx_reader_hid.hpp"
#include "reader/driver/pcsc_reader.hpp"
#include "reader/driver/pv_reader_hid.hpp"
#include "reader/driver/rf_reader.hpp"
#include "reader/driver/rl8000_reader.hpp"
#include "reader/driver/td_reader_ch9326.hpp"
#include "reader/driver/td_reader_serial.hpp"

template <class T>
T* driverOf(const RfReader& reader)
{
    return dynamic_cast<T*>(reader.driver());
}

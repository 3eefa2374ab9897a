// A reader of device type 255 on the RFID library's stand-ins: they are loaded by their paths before the
// service asks for them by name (and then finds them loaded), the emulated desk reader is plugged in with
// a scenario and a call log, and the reader is opened.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codec/buffer.hpp"
#include "codec/hex.hpp"
#include "reader/driver/rf_reader.hpp"
#include "reader/transport/rfid_library.hpp"

namespace rfid_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(const std::string& text)
{
    Dovrel::StdBuf out;
    EXPECT_TRUE(Dovrel::hexToBuf(text, out)) << text;
    return Bytes(out.data(), out.data() + out.size());
}

inline std::string hexOf(const std::uint8_t* data, std::size_t length)
{
    std::string text;
    Dovrel::bufToHex(data, static_cast<std::int64_t>(length), text);
    return text;
}

inline std::string hexOf(const Dovrel::IBuffer& buffer)
{
    return hexOf(buffer.data(), buffer.size());
}

class OnRl8000 : public ::testing::Test {
protected:
    static constexpr const char* kSerial = "RL8K0001";

    void SetUp() override
    {
        static void* const libraries[] = {dlopen(RFIDLIB_READER_PATH, RTLD_NOW | RTLD_LOCAL),
                                          dlopen(RFIDLIB_ISO14443A_PATH, RTLD_NOW | RTLD_LOCAL),
                                          dlopen(RFIDLIB_ISO15693_PATH, RTLD_NOW | RTLD_LOCAL)};
        for (void* library : libraries)
            ASSERT_NE(library, nullptr) << dlerror();
        setup_ = reinterpret_cast<int (*)(const char*, const char*, const char*)>(dlsym(libraries[0], "RfidSim_Setup"));
        control_ = reinterpret_cast<int (*)(const char*)>(dlsym(libraries[0], "RfidSim_Control"));
        ASSERT_TRUE(setup_ && control_);
        std::string pattern = (std::filesystem::temp_directory_path() / "rl8000-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        log_ = dir_ / "calls.log";
    }

    void TearDown() override
    {
        reader.reset();
        setup_(nullptr, nullptr, nullptr);
        std::filesystem::remove_all(dir_);
    }

    // Plugs in the desk reader with these cards, loads the drivers and opens a reader of type 255.
    void open(const std::string& scenario)
    {
        ASSERT_EQ(setup_(scenario.c_str(), kSerial, log_.c_str()), 0);
        ASSERT_EQ(Dovrel::loadRfidReaderDrivers(dir_.string()), 0);
        reader = std::make_shared<RfReader>();
        ASSERT_TRUE(reader->createDriver(255));
        ASSERT_TRUE(reader->openWithProbe(false));
        clearCalls();
    }

    // `place N` or `remove N` for the field.
    void control(const std::string& line) { ASSERT_EQ(control_(line.c_str()), 0) << line; }

    // The library calls since the last clear, one line each.
    std::vector<std::string> calls() const
    {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    void clearCalls() const { std::ofstream(log_, std::ios::trunc); }

    // The ISO 15693 requests sent since the last clear, as hex without their CRC.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> sent;
        for (const std::string& line : calls()) {
            const auto at = line.find("request=");
            if (line.starts_with("ISO15693_TransparentTransceive") && at != std::string::npos)
                sent.push_back(line.substr(at + 8, line.find(' ', at) - at - 8));
        }
        return sent;
    }

    std::shared_ptr<RfReader> reader;
    std::filesystem::path dir_;
    std::filesystem::path log_;

private:
    int (*setup_)(const char*, const char*, const char*) = nullptr;
    int (*control_)(const char*) = nullptr;
};

}  // namespace rfid_test

// Tests on the emulated USB devices behind the hidapi and libusb stand-ins.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/usb/control.hpp"

class EmulatedUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emulated devices and call counts are shared by all tests in the process, so each test
        // starts from none attached and zero calls.
        sim::detachAll();
        sim::resetCallCounts();
    }
    void TearDown() override { sim::detachAll(); }

    static void attach(std::uint8_t type, sim::Scenario scenario = {})
    {
        std::string error;
        // A failed ASSERT leaves only this helper; the calling test runs on without the device.
        ASSERT_TRUE(sim::attach(type, scenario, &error)) << error;
    }

    // Keeps the logged order, so index 0 is the earliest match.
    static std::vector<sim::Transfer> transfersOf(std::uint8_t type, sim::Transfer::Kind kind)
    {
        std::vector<sim::Transfer> found;
        for (auto& transfer : sim::transfers(type)) {
            if (transfer.kind == kind)
                found.push_back(std::move(transfer));
        }
        return found;
    }

    template <typename Action>
    static std::chrono::milliseconds timed(Action&& action)
    {
        const auto start = std::chrono::steady_clock::now();
        action();
        // The cast truncates: 99.9 ms counts as 99, so a lower bound of 100 needs 100 full
        // milliseconds.
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
};

// An emulated serial reader on a pseudo-terminal, for the serial drivers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/field/field.hpp"
#include "sim/pty/pty_server.hpp"
#include "sim/readers/pv_reader.hpp"
#include "sim/readers/td_reader.hpp"

inline std::unique_ptr<sim::PtyServer> startKsReader(unsigned lineSpeed)
{
    auto field = std::make_shared<sim::Field>(sim::Scenario{});
    std::string error;
    auto server =
        sim::PtyServer::start(std::make_unique<sim::PvReader>(field, sim::PvReader::Model::ks, lineSpeed), error);
    // A failed start is recorded but does not end the test, since ASSERT cannot be used in a
    // function that returns a value. The caller still receives the null pointer and must check it
    // before use.
    EXPECT_NE(server, nullptr) << error;
    return server;
}

inline std::unique_ptr<sim::PtyServer> startTdReader()
{
    // Every call builds its own field, so two readers started here share no cards.
    auto field = std::make_shared<sim::Field>(sim::Scenario{});
    std::string error;
    auto server = sim::PtyServer::start(std::make_unique<sim::TdReader>(field), error);
    EXPECT_NE(server, nullptr) << error;
    return server;
}

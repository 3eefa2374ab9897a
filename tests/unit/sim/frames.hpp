// Request builders and answer parsers for the tests, written from the frame rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "sim/field/bytes.hpp"
#include "sim/readers/front_end.hpp"
#include "sim/readers/lx_reader.hpp"
#include "sim/readers/pv_reader.hpp"
#include "sim/readers/td_reader.hpp"

namespace simtest {

using sim::Bytes;

// Builds request frames in three framings, passes them to a simulated reader and turns the raw
// reply back into status and data. A builder fills the header, copies the data and appends the
// check last, since it covers the bytes before it. The matching parser tests start bytes, length
// and check before it fills an Answer, and gives nullopt otherwise. talk joins the two halves, and
// fieldWith supplies the cards the reader works on.
struct Answer {
    std::uint8_t command = 0;  // TD only
    std::uint8_t status = 0;
    Bytes data;
};

inline Bytes pvRequest(std::uint8_t command, const Bytes& data = {})
{
    Bytes f(4 + data.size());
    f[0] = 0xFE;
    f[1] = 0x02;
    // The length counts the command too, so two data bytes give 3; one byte holds it, which limits
    // the data to 254 bytes.
    f[2] = static_cast<std::uint8_t>(data.size() + 1);
    f[3] = command;
    std::copy(data.begin(), data.end(), f.begin() + 4);
    // The CRC leaves out the two start bytes and goes on the wire high byte first.
    const auto crc = sim::pv::crc16(std::span<const std::uint8_t>(f).subspan(2));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(static_cast<std::uint8_t>(crc));
    return f;
}

inline Bytes tdRequest(std::uint8_t command, const Bytes& data = {})
{
    Bytes f(7 + data.size());
    f[0] = 0xAA;
    f[1] = 0x66;
    // Here the length counts the data alone. Bytes 2 and 3 stay zero, yet the checksum covers
    // them.
    f[4] = static_cast<std::uint8_t>(data.size() >> 8);
    f[5] = static_cast<std::uint8_t>(data.size());
    f[6] = command;
    std::copy(data.begin(), data.end(), f.begin() + 7);
    f.push_back(sim::td::checksum(std::span<const std::uint8_t>(f).subspan(2)));
    return f;
}

inline Bytes lxRequest(std::uint8_t command, std::uint8_t cls, const Bytes& data = {}, std::uint8_t parameter = 0)
{
    // The 5 stands for cls, three zero bytes and parameter, so six data bytes give 11.
    const std::size_t m = data.size() + 5;
    Bytes f(9 + data.size());
    f[0] = 0xAA;
    f[1] = command;
    f[2] = static_cast<std::uint8_t>(m >> 8);
    f[3] = static_cast<std::uint8_t>(m);
    f[4] = cls;
    f[8] = parameter;
    std::copy(data.begin(), data.end(), f.begin() + 9);
    // Unlike the other two framings, this check also covers the start byte.
    const auto check = sim::lx::checkValue(f);
    f.insert(f.end(), check.begin(), check.end());
    return f;
}

inline std::optional<Answer> pvAnswer(const Bytes& f)
{
    if (f.size() < 6 || f[0] != 0xFE || f[1] != 0x02 || f.size() != f[2] + 5u)
        return std::nullopt;
    const auto crc = sim::pv::crc16(std::span<const std::uint8_t>(f).subspan(2, f.size() - 4));
    if (f[f.size() - 2] != (crc >> 8) || f.back() != (crc & 0xFF))
        return std::nullopt;
    return Answer{0, f[3], Bytes(f.begin() + 4, f.end() - 2)};
}

inline std::optional<Answer> tdAnswer(const Bytes& f)
{
    if (f.size() < 8 || f[0] != 0xAA || f[1] != 0x55 || f[3] != 0x00)
        return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(f[4]) << 8 | f[5];
    // n counts the status and the data but not the command. With n = 0 the checksum byte would be
    // taken for the status.
    if (n == 0 || f.size() != n + 8)
        return std::nullopt;
    if (sim::td::checksum(std::span<const std::uint8_t>(f).subspan(2, f.size() - 3)) != f.back())
        return std::nullopt;
    return Answer{f[6], f[7], Bytes(f.begin() + 8, f.end() - 1)};
}

inline std::optional<Answer> lxAnswer(const Bytes& f)
{
    if (f.size() < 6 || f[0] != 0x55)
        return std::nullopt;
    const std::size_t m = static_cast<std::size_t>(f[2]) << 8 | f[3];
    if (f.size() != m + 6)
        return std::nullopt;
    const auto check = sim::lx::checkValue(std::span<const std::uint8_t>(f).first(f.size() - 2));
    if (check[0] != f[f.size() - 2] || check[1] != f.back())
        return std::nullopt;
    return Answer{0, f[1], Bytes(f.begin() + 4, f.end() - 2)};
}

// Sends one request to a front-end and takes everything it answers.
inline Bytes talk(sim::FrontEnd& reader, const Bytes& request, unsigned lineSpeed = 0)
{
    reader.receive(request, lineSpeed, false);
    // With no answer pending this stays empty, and the parsers turn it into nullopt.
    Bytes out(reader.answerPending());
    out.resize(reader.takeAnswer(out.data(), out.size()));
    return out;
}

inline std::shared_ptr<sim::Field> fieldWith(const std::string& json)
{
    std::string error;
    auto scenario = sim::parseScenario(json, error);
    if (!scenario)
        return nullptr;
    return std::make_shared<sim::Field>(*scenario);
}

}  // namespace simtest

// A FIFO taking control lines (`place N`, `remove N`, `remove N after K`) for a set of fields, served on
// its own thread until the object goes: the stand-in libraries preloaded or loaded into the service use it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/field/field.hpp"

namespace sim {

class ControlFifo {
public:
    // Creates the FIFO when missing; a problem is reported on standard error after `prefix`.
    ControlFifo(const std::string& path, std::vector<std::shared_ptr<Field>> fields, std::string prefix);
    ~ControlFifo();
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;

private:
    void serve();
    void apply(std::string_view line);
    void complain(const std::string& what) const;

    std::vector<std::shared_ptr<Field>> fields_;
    std::string prefix_;
    int fifo_ = -1;
    std::array<int, 2> wake_{-1, -1};
    std::string pending_;
    std::thread thread_;
};

}  // namespace sim

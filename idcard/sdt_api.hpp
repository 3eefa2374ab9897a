#pragma once
// One connection's ID-card reader: open, close, card-present test and read through the vendor library.
// The library keeps the reader's open state; this object keeps the last base message and photo.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "idcard/base_msg.hpp"
#include "idcard/gbk_text.hpp"
#include "protocol/envelope.hpp"

class SdtLibrary;

class SdtApi {
public:
    // Closes a reader that an earlier connection left open and prepares the photo directory: the run
    // directory's private idcard/ folder.
    explicit SdtApi(std::shared_ptr<const SdtLibrary> library);
    SdtApi(const SdtApi&) = delete;
    SdtApi& operator=(const SdtApi&) = delete;

    bool open();
    bool close();
    // With `idle` set, a card that stayed on the reader since it was last found does not count.
    bool cardPresent(bool idle);
    // Puts the text fields and `photo` into `reply` (all "" after a failed read); true on success. The
    // photo file the library writes is removed again before this returns.
    bool read(Json& reply);

    const std::string& photoDir() const { return photoDir_; }

private:
    std::shared_ptr<const SdtLibrary> library_;
    BaseMsg baseMsg_{};
    std::string photoDir_;
    std::vector<std::uint8_t> photo_;
    GbkToUtf8 converter_;
};

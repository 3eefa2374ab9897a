// Type-A page tags (NTAG21x and alike) on whatever reader is attached: page reads with the 16-byte READ,
// one WRITE per page, and the tag-specific commands of the families that carry them.
#pragma once

#include <memory>

#include "card/ipage_tag_type_a_reader.hpp"
#include "card/rf_iso14443a.hpp"
#include "reader/driver/rf_reader.hpp"

class RfPageTagTypeA : public Dovrel::IPageTagTypeAReader {
public:
    // `iso` runs on `reader`.
    RfPageTagTypeA(std::shared_ptr<RfIso14443A> iso, std::shared_ptr<RfReader> reader);
    RfPageTagTypeA(const RfPageTagTypeA&) = delete;
    RfPageTagTypeA& operator=(const RfPageTagTypeA&) = delete;

    std::shared_ptr<Dovrel::IIso14443AReader> iso14443A() override { return iso_; }
    bool readPages(std::uint8_t page, std::uint8_t count, Dovrel::IBuffer& out) override;
    int writePages(std::uint8_t page, std::uint8_t count, const std::uint8_t* data) override;
    bool fastRead(std::uint8_t page, std::uint8_t count, Dovrel::IBuffer& out) override;
    bool pwdAuth(std::span<const std::uint8_t, 4> password, std::uint16_t& pack) override;
    bool getVersion(Dovrel::PageTagVersion& out) override;
    bool readCounter(std::uint32_t& out) override;
    bool readSignature(Dovrel::IBuffer& out) override;

private:
    // The family's page-tag steps once the reader is on ISO 14443-A; null when it cannot switch or the
    // family has none.
    Dovrel::IPageTagCommands* commands();

    std::shared_ptr<RfIso14443A> iso_;
    std::shared_ptr<RfReader> reader_;
};

// An ISO 14443-4 CPU card with an ISO 7816-4 file system, the FM COS personalisation commands and a
// PBOC electronic deposit / electronic purse. Persistent state (files, keys, purses, the last
// transaction proof, the card block) survives power cycles; the session state (current DF and EF,
// security status, challenge, a transaction between its two steps) does not.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "sim/cpucard/apdu.hpp"
#include "sim/cpucard/card_crypto.hpp"
#include "sim/cpucard/files.hpp"
#include "sim/field/card_application.hpp"

namespace sim::cpu {

// The purse files' FIDs, which are also their P2 in the purse commands.
enum class PurseKind : std::uint16_t { ed = 0x0001, ep = 0x0002 };

class CpuCard : public CardApplication {
public:
    // A card as it arrives: an empty MF 3F00 named 1PAY.SYS.DDF01 that anyone may fill or erase
    // (personalise() in preset.hpp makes a ready purse card of it).
    CpuCard();
    ~CpuCard() override;

    Bytes apdu(std::span<const std::uint8_t> command) override;
    void reset() override;

    // For tests: the card's state seen and changed from outside. `df` is 3F00 for the MF or the FID
    // of a DF directly under it.
    std::optional<PurseState> purse(std::uint16_t df, PurseKind kind) const;
    bool setPurse(std::uint16_t df, PurseKind kind, const PurseState& state);
    std::optional<unsigned> pinTriesLeft(std::uint16_t df, std::uint8_t id) const;
    std::vector<Bytes> records(std::uint16_t df, std::uint16_t ef) const;
    bool transactionPending() const;
    bool cardBlocked() const;

private:
    struct Reply {
        Sw sw = sw::ok;
        Bytes data;
    };
    struct Instruction;
    struct CappUpdate {
        File* file;
        std::size_t index;  // records[index]
        Bytes record;
    };
    // A transaction between INITIALIZE and its second step.
    struct Pending {
        std::uint8_t p1 = 0;      // the INITIALIZE kind
        std::uint8_t typeId = 0;  // transaction type in MACs, TAC and the log
        File* purseFile = nullptr;
        Bytes key;  // the load, purchase, unload or limit key
        Bytes random;
        std::uint16_t counter = 0;  // the counter before the transaction
        std::uint32_t amount = 0;
        Bytes terminal;
        Bytes sessionKey;  // online transactions: known from the first step
        std::vector<CappUpdate> capp;
    };
    struct Proof {
        std::uint8_t typeId;
        std::uint16_t seq;
        Bytes mac;
        Bytes tac;
    };

    // dispatch and session
    Reply run(std::span<const std::uint8_t> command);
    File* dfAt(std::uint16_t fid) const;
    void enterDf(File* df);
    Bytes randomBytes(std::size_t n);

    // line protection
    std::optional<Sw> unprotect(const Apdu& apdu, const Key* key, bool required, bool enciphered, Bytes& data);
    Reply protect(const Apdu& apdu, bool encipher, Reply reply) const;
    const Key* lineKey(std::uint8_t id) const;
    std::optional<Sw> openRead(const Apdu& apdu, const File& file);
    std::optional<Sw> openWrite(const Apdu& apdu, const File& file, Bytes& data);

    // file access
    File* findForSelect(std::uint16_t fid) const;
    File* efBySfi(std::uint8_t sfi, Sw& error);
    File* recordEf(std::uint8_t p2, Sw& error);
    std::optional<std::size_t> recordIndex(const File& file, std::uint8_t p1, std::uint8_t mode, Sw& error) const;
    Bytes fciOf(const File& df) const;
    File* purseFile(std::uint8_t p2, Sw& error) const;

    // ISO 7816-4
    Reply select(const Apdu& apdu);
    Reply readBinary(const Apdu& apdu);
    Reply updateBinary(const Apdu& apdu);
    Reply readRecord(const Apdu& apdu);
    Reply updateRecord(const Apdu& apdu);
    Reply appendRecord(const Apdu& apdu);
    Sw addRecord(File& file, Bytes data);
    Reply verify(const Apdu& apdu);
    Reply externalAuthenticate(const Apdu& apdu);
    Reply internalAuthenticate(const Apdu& apdu);
    Reply getChallenge(const Apdu& apdu);

    // FM COS personalisation
    Reply eraseDf(const Apdu& apdu);
    Reply createFile(const Apdu& apdu);
    Reply createDf(const Apdu& apdu);
    Reply writeKey(const Apdu& apdu);

    // PBOC PINs and blocking
    Reply changeOrReloadPin(const Apdu& apdu);
    Reply pinUnblock(const Apdu& apdu);
    Reply applicationBlock(const Apdu& apdu);
    Reply applicationUnblock(const Apdu& apdu);
    Reply cardBlock(const Apdu& apdu);
    std::optional<Sw> checkMaintenanceMac(const Apdu& apdu);

    // PBOC purse
    Reply getBalance(const Apdu& apdu);
    Reply initialize(const Apdu& apdu);
    Reply creditForLoad(const Apdu& apdu);
    Reply debitOrUnload(const Apdu& apdu);
    Reply debit(const Apdu& apdu, Pending tx);
    Reply unload(const Apdu& apdu, Pending tx);
    Reply updateOverdrawLimit(const Apdu& apdu);
    Reply getTransactionProof(const Apdu& apdu);
    Reply updateCappDataCache(const Apdu& apdu);
    const Key* tacKey() const;
    std::optional<Bytes> tacOver(std::span<const std::uint8_t> data) const;
    void logTransaction(const Pending& tx, std::uint16_t seq, std::uint32_t amount, std::span<const std::uint8_t> when);

    static const Instruction kInstructions[];

    mutable std::mutex mutex_;
    std::unique_ptr<File> mf_;
    bool cardBlocked_ = false;
    std::optional<Proof> proof_;
    std::mt19937 random_;

    // session state
    File* df_ = nullptr;
    File* ef_ = nullptr;
    std::size_t recordPointer_ = 0;  // 1-based; 0: none
    std::uint8_t status_ = 0;
    std::optional<Bytes> challenge_;
    Block smIv_{};
    Bytes smKey_;
    std::optional<Pending> pending_;
};

}  // namespace sim::cpu

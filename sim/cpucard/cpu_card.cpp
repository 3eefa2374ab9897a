/*
 * Takes each command through a common gate to the handler that serves it, and holds the session
 * and line-protection helpers for those handlers. apdu() locks the card and calls run(), which
 * parses, looks up the table, checks blocks and calls the handler. openRead() and openWrite()
 * check a file's access right, then unprotect() checks the MAC and leaves the key and initial
 * vector that protect() needs for the answer. The outside queries take the same non-recursive
 * mutex, so nothing running under apdu() may call them.
 */
#include "sim/cpucard/cpu_card.hpp"

#include <algorithm>
#include <utility>

namespace sim::cpu {

struct CpuCard::Instruction {
    std::uint8_t cla;  // 00 or 80; CLA bit 04 marks line protection
    std::uint8_t ins;
    bool secureAllowed;
    bool continuesTransaction;  // keeps a transaction between its two steps
    Reply (CpuCard::*run)(const Apdu&);
};

// INS DC stands under both classes with different handlers, so a row is matched on class and
// instruction together. The rows marked as continuing are the ones that leave a pending
// transaction in place.
const CpuCard::Instruction CpuCard::kInstructions[] = {
    {0x00, 0xA4, false, false, &CpuCard::select},
    {0x00, 0xB0, true, false, &CpuCard::readBinary},
    {0x00, 0xD6, true, false, &CpuCard::updateBinary},
    {0x00, 0xB2, true, false, &CpuCard::readRecord},
    {0x00, 0xDC, true, false, &CpuCard::updateRecord},
    {0x00, 0xE2, true, false, &CpuCard::appendRecord},
    {0x00, 0x20, false, false, &CpuCard::verify},
    {0x00, 0x82, false, false, &CpuCard::externalAuthenticate},
    {0x00, 0x84, false, false, &CpuCard::getChallenge},
    {0x00, 0x88, false, false, &CpuCard::internalAuthenticate},
    {0x80, 0x0E, false, false, &CpuCard::eraseDf},
    {0x80, 0xE0, false, false, &CpuCard::createFile},
    {0x80, 0xD4, true, false, &CpuCard::writeKey},
    {0x80, 0x5E, false, false, &CpuCard::changeOrReloadPin},
    {0x80, 0x24, true, false, &CpuCard::pinUnblock},
    {0x80, 0x1E, true, false, &CpuCard::applicationBlock},
    {0x80, 0x18, true, false, &CpuCard::applicationUnblock},
    {0x80, 0x16, true, false, &CpuCard::cardBlock},
    {0x80, 0x5C, false, false, &CpuCard::getBalance},
    {0x80, 0x5A, false, false, &CpuCard::getTransactionProof},
    {0x80, 0x50, false, false, &CpuCard::initialize},
    {0x80, 0x52, false, true, &CpuCard::creditForLoad},
    {0x80, 0x54, false, true, &CpuCard::debitOrUnload},
    {0x80, 0x58, false, true, &CpuCard::updateOverdrawLimit},
    {0x80, 0xDC, true, true, &CpuCard::updateCappDataCache},
};

namespace {

constexpr std::uint8_t kSelect = 0xA4;
constexpr std::uint8_t kGetChallenge = 0x84;
constexpr std::uint8_t kApplicationUnblock = 0x18;
// Constant-initialised: the USB stand-ins make cards while the preloaded library is still being
// initialised, before any dynamically initialised object of this file exists.
constexpr char kPaymentSystemName[] = "1PAY.SYS.DDF01";
constexpr std::size_t kCardMemory = 8192;

// The status word goes last, high byte first: 9000 becomes 90 00.
Bytes withSw(Bytes data, Sw status)
{
    data.push_back(static_cast<std::uint8_t>(status >> 8));
    data.push_back(static_cast<std::uint8_t>(status));
    return data;
}

}  // namespace

CpuCard::CpuCard() :
    mf_(std::make_unique<File>()),
    random_(std::random_device{}())
{
    mf_->type = FileType::df;
    mf_->fid = 0x3F00;
    mf_->sfi = 0x01;
    mf_->size = kCardMemory;
    // The minus 1 drops the literal's terminating zero, leaving a name of 14 bytes.
    mf_->name.assign(std::begin(kPaymentSystemName), std::end(kPaymentSystemName) - 1);
    // mf_ owns the file tree; df_ and ef_ are bare pointers into it, so whatever removes files
    // must not leave them pointing at one.
    df_ = mf_.get();
}

CpuCard::~CpuCard() = default;

Bytes CpuCard::apdu(std::span<const std::uint8_t> command)
{
    // Held for the whole command, so the outside queries see the card between commands and not
    // halfway through one.
    std::lock_guard lock(mutex_);
    Reply reply = run(command);
    return withSw(std::move(reply.data), reply.sw);
}

CpuCard::Reply CpuCard::run(std::span<const std::uint8_t> command)
{
    auto apdu = parseApdu(command);
    const auto entry = std::find_if(std::begin(kInstructions), std::end(kInstructions), [&](const Instruction& i) {
        // Works on the raw bytes because parsing may have failed. The mask FB drops the
        // line-protection bit, so 04 B0 finds the row 00 B0.
        return i.ins == (command.size() > 1 ? command[1] : 0) && i.cla == (command.empty() ? 0 : command[0] & 0xFB);
    });
    const bool keepsTransaction = entry != std::end(kInstructions) && entry->continuesTransaction;
    // Any other command drops the transaction, even one that is refused further down. A second
    // step with wrong lengths still matches its row and keeps it.
    if (!keepsTransaction)
        pending_.reset();
    // A challenge serves the one command after GET CHALLENGE.
    std::optional<Bytes> challenge = std::exchange(challenge_, std::nullopt);
    if (cardBlocked_)
        return {sw::appBlocked, {}};
    if (!apdu)
        return {sw::wrongLength, {}};
    if (entry == std::end(kInstructions)) {
        const bool knownIns = std::any_of(std::begin(kInstructions), std::end(kInstructions),
                                          [&](const Instruction& i) { return i.ins == apdu->ins; });
        const bool knownClass = (apdu->cla & 0xFB) == 0x00 || (apdu->cla & 0xFB) == 0x80;
        // An instruction known under the other class is reported as a wrong class: 80 B0 gives
        // 6E00, while 00 FF gives 6D00.
        return {knownClass && !knownIns ? sw::unknownIns : sw::unknownClass, {}};
    }
    if (apdu->secured() && !entry->secureAllowed)
        return {sw::smNotSupported, {}};
    // SELECT is exempt so that the session can leave a blocked application. GET CHALLENGE passes a
    // temporary block because a protected APPLICATION UNBLOCK needs a challenge for its MAC.
    if (apdu->ins != kSelect) {
        const bool unblocking = apdu->ins == kApplicationUnblock || apdu->ins == kGetChallenge;
        if (df_->block == AppBlock::permanent)
            return {sw::appBlockedForever, {}};
        if (df_->block == AppBlock::temporary && !unblocking)
            return {sw::appBlocked, {}};
    }
    // Put back just for the handler; the refusals above have already used it up.
    challenge_ = std::move(challenge);
    Reply reply = (this->*entry->run)(*apdu);
    if (apdu->ins != kGetChallenge)
        challenge_.reset();
    return reply;
}

void CpuCard::reset()
{
    std::lock_guard lock(mutex_);
    df_ = mf_.get();
    ef_ = nullptr;
    recordPointer_ = 0;
    status_ = 0;
    challenge_.reset();
    pending_.reset();
}

void CpuCard::enterDf(File* df)
{
    // The security status belongs to the DF it was gained in. Entering the current DF again keeps
    // it, but the current EF and the record pointer are cleared either way.
    if (df != df_)
        status_ = 0;
    df_ = df;
    ef_ = nullptr;
    recordPointer_ = 0;
}

Bytes CpuCard::randomBytes(std::size_t n)
{
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random_() & 0xFF);
    return out;
}

// Line protection: the MAC runs over CLA INS P1 P2 Lc and the data before it, with the challenge
// (a 4-byte one completed with zeros) as initial vector; enciphered data is LD || data || padding.
std::optional<Sw> CpuCard::unprotect(const Apdu& apdu, const Key* key, bool required, bool enciphered, Bytes& data)
{
    // An engaged result is the error to answer with; nullopt means that `data` holds the plain
    // command data.
    if (!apdu.secured()) {
        if (required)
            return sw::smMissing;
        data = apdu.data;
        return std::nullopt;
    }
    if (!key)
        return sw::keyNotFound;
    if (!allows(key->use, status_))
        return sw::securityStatus;
    if (apdu.data.size() < 4)
        return sw::smMissing;
    if (!challenge_)
        return sw::noChallenge;
    Block iv{};
    std::copy_n(challenge_->begin(), std::min<std::size_t>(challenge_->size(), 8), iv.begin());
    const std::size_t bodyLength = apdu.data.size() - 4;
    // Lc counts the four MAC bytes although they are not signed: 8 bytes of body give Lc 0C and a
    // signed part of 13 bytes.
    Bytes signedPart{apdu.cla, apdu.ins, apdu.p1, apdu.p2, static_cast<std::uint8_t>(apdu.data.size())};
    signedPart.insert(signedPart.end(), apdu.data.begin(), apdu.data.begin() + static_cast<std::ptrdiff_t>(bodyLength));
    const auto expected = mac(key->value, iv, signedPart);
    if (!expected || !std::equal(expected->begin(), expected->begin() + 4, apdu.data.end() - 4))
        return sw::smWrong;
    // Stored once the MAC has matched, so that protect() answers under the same key and challenge.
    smIv_ = iv;
    smKey_ = key->value;
    const auto body = std::span<const std::uint8_t>(apdu.data).first(bodyLength);
    if (!enciphered) {
        data.assign(body.begin(), body.end());
        return std::nullopt;
    }
    auto plain = decipherWithLength(key->value, body);
    if (!plain)
        return sw::smWrong;
    data = std::move(*plain);
    return std::nullopt;
}

// Response data of a protected command: enciphered when the file asks for it, then MACed with the
// command's key and initial vector.
CpuCard::Reply CpuCard::protect(const Apdu& apdu, bool encipher, Reply reply) const
{
    // Errors and empty answers go out without a MAC, as do answers to plain commands.
    if (!apdu.secured() || reply.sw != sw::ok || reply.data.empty())
        return reply;
    if (encipher) {
        // Fails for more than 255 bytes, which the single length byte cannot express.
        auto cryptogram = encipherWithLength(smKey_, reply.data);
        if (!cryptogram)
            return {sw::wrongLength, {}};
        reply.data = std::move(*cryptogram);
    }
    // unprotect() has already computed a MAC with this key, so its length is valid and the result
    // is used unchecked.
    const auto tag = mac(smKey_, smIv_, reply.data);
    reply.data.insert(reply.data.end(), tag->begin(), tag->begin() + 4);
    return reply;
}

const Key* CpuCard::lineKey(std::uint8_t id) const
{
    // Looked up in the current DF, so the key number stored in a file refers to the keys of the DF
    // selected now.
    return df_->key(key_type::maintenance, id);
}

std::optional<Sw> CpuCard::openRead(const Apdu& apdu, const File& file)
{
    if (!allows(file.readRight, status_))
        return sw::securityStatus;
    Bytes ignored;
    const Key* key = apdu.secured() ? lineKey(file.readKeyId) : nullptr;
    if (auto error = unprotect(apdu, key, file.readMac || file.enciphered, false, ignored))
        return error;
    // A read carries no data of its own, so under line protection Lc must be 04, the MAC alone.
    if (apdu.secured() && !ignored.empty())
        return sw::wrongLength;
    return std::nullopt;
}

std::optional<Sw> CpuCard::openWrite(const Apdu& apdu, const File& file, Bytes& data)
{
    if (!allows(file.writeRight, status_))
        return sw::securityStatus;
    const Key* key = apdu.secured() ? lineKey(file.writeKeyId) : nullptr;
    // An enciphered file both demands line protection and has the data deciphered; a plain write
    // to it ends with 6987.
    return unprotect(apdu, key, file.writeMac || file.enciphered, file.enciphered, data);
}

File* CpuCard::dfAt(std::uint16_t fid) const
{
    // The MF is not its own child, so it is answered before the search, which covers its direct
    // children.
    if (fid == 0x3F00)
        return mf_.get();
    File* df = mf_->child(fid);
    return df && df->isDf() ? df : nullptr;
}

std::optional<PurseState> CpuCard::purse(std::uint16_t df, PurseKind kind) const
{
    std::lock_guard lock(mutex_);
    const File* dir = dfAt(df);
    const File* file = dir ? dir->child(static_cast<std::uint16_t>(kind)) : nullptr;
    if (!file || file->type != FileType::purse)
        return std::nullopt;
    return file->purse;
}

bool CpuCard::setPurse(std::uint16_t df, PurseKind kind, const PurseState& state)
{
    std::lock_guard lock(mutex_);
    const File* dir = dfAt(df);
    File* file = dir ? dir->child(static_cast<std::uint16_t>(kind)) : nullptr;
    if (!file || file->type != FileType::purse)
        return false;
    // Replaces the whole purse state and touches neither the transaction proof nor a pending
    // transaction.
    file->purse = state;
    return true;
}

std::optional<unsigned> CpuCard::pinTriesLeft(std::uint16_t df, std::uint8_t id) const
{
    std::lock_guard lock(mutex_);
    const File* dir = dfAt(df);
    const Key* pin = dir ? dir->key(key_type::pin, id) : nullptr;
    if (!pin)
        return std::nullopt;
    return pin->triesLeft();
}

std::vector<Bytes> CpuCard::records(std::uint16_t df, std::uint16_t ef) const
{
    std::lock_guard lock(mutex_);
    const File* dir = dfAt(df);
    const File* file = dir ? dir->child(ef) : nullptr;
    // A missing DF or EF gives the same empty list as a file without records. The records are
    // copied while the lock is held, so later commands do not change the caller's list.
    return file ? file->records : std::vector<Bytes>{};
}

bool CpuCard::transactionPending() const
{
    std::lock_guard lock(mutex_);
    return pending_.has_value();
}

bool CpuCard::cardBlocked() const
{
    std::lock_guard lock(mutex_);
    return cardBlocked_;
}

}  // namespace sim::cpu

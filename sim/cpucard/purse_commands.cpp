// The PBOC ED/EP purse: GET BALANCE, INITIALIZE for every transaction, its second steps (CREDIT FOR
// LOAD, DEBIT for purchase, cash withdrawal and CAPP purchase, unload, UPDATE OVERDRAW LIMIT), UPDATE
// CAPP DATA CACHE and GET TRANSACTION PROOF. A purse changes only on a good second step; anything else
// in between drops the transaction.
#include <algorithm>
#include <utility>

#include "sim/cpucard/cpu_card.hpp"

namespace sim::cpu {

namespace {

// The values are P1 of INITIALIZE and also the index into kRules, so a new kind needs its row at
// the same position.
enum Kind : std::uint8_t { kLoad = 0x00, kPurchase = 0x01, kCash = 0x02, kCapp = 0x03, kLimit = 0x04, kUnload = 0x05 };

struct InitializeRule {
    // Type of the key that INITIALIZE looks up under the id in the first data byte.
    std::uint8_t keyType;
    bool edOnly;
    // Exact data length: key id (1), amount (4) and terminal (6) make 11; the limit update has no
    // amount, which leaves 7.
    std::size_t lc;
    bool online;  // counted by the online counter, with MAC1 in the first step
};

// One row per Kind, in the order of its values. Cash withdrawal shares the purchase key but works
// on the ED alone.
constexpr InitializeRule kRules[] = {
    {key_type::load, false, 11, true},        {key_type::purchase, false, 11, false},
    {key_type::purchase, true, 11, false},    {key_type::purchase, false, 11, false},
    {key_type::overdrawLimit, true, 7, true}, {key_type::unload, true, 11, true},
};

// Largest balance a load or a limit update may produce; both test it before the purse is touched.
constexpr std::uint32_t kMaxBalance = 0x7FFFFFFF;

// The type byte goes into the MACs, the TAC and the log record, and GET TRANSACTION PROOF is asked
// by it. Only load and plain purchase need P2, since they tell ED from EP by type.
std::uint8_t typeIdOf(std::uint8_t kind, std::uint8_t p2)
{
    switch (kind) {
        case kLoad:
            return p2;  // 01 ED, 02 EP
        case kPurchase:
            return static_cast<std::uint8_t>(0x04 + p2);  // 05 ED, 06 EP
        case kCash:
            return 0x04;
        case kCapp:
            return 0x09;
        case kLimit:
            return 0x07;
        default:
            return 0x03;
    }
}

// Big-endian, keeping the low `width` bytes: 0x012345 with width 3 gives 01 23 45. Higher bytes
// are dropped silently, so the width must fit the value.
void putNumber(Bytes& out, std::uint32_t value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Big-endian counterpart of putNumber. Callers pass two to four bytes; with more, the leading ones
// would be shifted out.
std::uint32_t readNumber(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    for (auto b : bytes)
        value = value << 8 | b;
    return value;
}

Bytes cat(std::initializer_list<std::span<const std::uint8_t>> parts)
{
    Bytes out;
    for (auto part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes number(std::uint32_t value, int width)
{
    Bytes out;
    putNumber(out, value, width);
    return out;
}

// The purse protocol carries only the first four bytes of a MAC, both for those it checks and for
// those it answers.
std::optional<Bytes> mac4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
{
    const auto tag = mac(key, Block{}, data);
    if (!tag)
        return std::nullopt;
    return Bytes(tag->begin(), tag->begin() + 4);
}

// Passing both ends of each range makes a length difference a mismatch as well. A MAC that could
// not be computed matches nothing.
bool sameMac(const std::optional<Bytes>& expected, std::span<const std::uint8_t> got)
{
    return expected && std::equal(expected->begin(), expected->end(), got.begin(), got.end());
}

}  // namespace

// P2 doubles as the purse's file id in the current DF. Returns null with `error` set on a bad P2,
// a missing or non-purse file, or a read right the security status does not meet; on success
// `error` is left untouched.
File* CpuCard::purseFile(std::uint8_t p2, Sw& error) const
{
    File* file = (p2 == 0x01 || p2 == 0x02) ? df_->child(p2) : nullptr;
    if (p2 != 0x01 && p2 != 0x02) {
        error = sw::wrongP1P2;
    } else if (!file || file->type != FileType::purse) {
        error = sw::fileNotFound;
        file = nullptr;
    } else if (!allows(file->readRight, status_)) {
        error = sw::securityStatus;
        file = nullptr;
    }
    return file;
}

// The TAC key is the key of type 34 with the lowest id.
const Key* CpuCard::tacKey() const
{
    const File* keys = df_->keyFile();
    if (!keys)
        return nullptr;
    const Key* tac = nullptr;
    for (const auto& k : keys->keys) {
        if (k.type == key_type::tac && (!tac || k.id < tac->id))
            tac = &k;
    }
    return tac;
}

// MACed with the TAC key folded to single DES, zero initial vector.
std::optional<Bytes> CpuCard::tacOver(std::span<const std::uint8_t> data) const
{
    // No value when the DF has no TAC key or the MAC cannot be computed.
    const Key* tac = tacKey();
    if (!tac)
        return std::nullopt;
    return mac4(foldKey(tac->value), data);
}

CpuCard::Reply CpuCard::getBalance(const Apdu& apdu)
{
    if (apdu.p1 != 0x00)
        return {sw::wrongP1P2, {}};
    Sw error = sw::ok;
    const File* file = purseFile(apdu.p2, error);
    if (!file)
        return {error, {}};
    // The stored balance already includes the overdraw limit, so it is answered without adding
    // anything.
    return {sw::ok, number(file->purse.balance, 4)};
}

// 80 50 P1 P2: P1 00 load, 01 purchase, 02 cash withdrawal, 03 CAPP purchase, 04 overdraw-limit
// update, 05 unload; P2 01 ED, 02 EP. Data: key id, amount (4; not for 04), terminal (6).
CpuCard::Reply CpuCard::initialize(const Apdu& apdu)
{
    // Keeps the index into kRules within the table.
    if (apdu.p1 > kUnload)
        return {sw::wrongP1P2, {}};
    const InitializeRule& rule = kRules[apdu.p1];
    if (rule.edOnly && apdu.p2 != 0x01)
        return {sw::wrongP1P2, {}};
    Sw error = sw::ok;
    File* file = purseFile(apdu.p2, error);
    if (!file)
        return {error, {}};
    // Must come before the data is read: the key id, the amount and the terminal are taken from
    // fixed places below.
    if (apdu.data.size() != rule.lc)
        return {sw::wrongLength, {}};
    const Key* key = df_->key(rule.keyType, apdu.data[0]);
    if (!key)
        return {sw::keyIndexNotSupported, {}};
    if (!allows(key->use, status_))
        return {sw::securityStatus, {}};
    // The second steps answer or store a TAC, so a DF without its key refuses here, before any
    // transaction starts.
    if (!tacKey())
        return {sw::keyNotFound, {}};

    PurseState& purse = file->purse;
    Pending tx;
    tx.p1 = apdu.p1;
    tx.typeId = typeIdOf(apdu.p1, apdu.p2);
    tx.purseFile = file;
    tx.key = key->value;
    // Remembered with the transaction, so the second step computes its MACs and the next counter
    // value from the number answered here.
    tx.counter = rule.online ? purse.onlineCounter : purse.offlineCounter;
    tx.amount = apdu.p1 == kLimit ? 0 : readNumber(std::span(apdu.data).subspan(1, 4));
    // The terminal is the last six bytes in both data layouts, with or without an amount.
    tx.terminal.assign(apdu.data.end() - 6, apdu.data.end());
    // The second step stores counter + 1 in 16 bits, which from FFFF would wrap to 0 and repeat
    // old numbers.
    if (tx.counter == 0xFFFF)
        return {sw::counterAtMaximum, {}};
    // What the holder has beyond the overdraw limit. Balance 1500 with limit 1000 gives 500;
    // balance 800 with the same limit gives 0, where a plain subtraction would wrap.
    const std::uint32_t ownMoney = purse.balance > purse.overdrawLimit ? purse.balance - purse.overdrawLimit : 0;
    // Compares with the room left instead of adding, since the sum could overflow 32 bits. The min
    // keeps that room at 0 when the balance is already above the cap.
    if (apdu.p1 == kLoad && tx.amount > kMaxBalance - std::min(purse.balance, kMaxBalance))
        return {sw::conditions, {}};
    // Spending may use the overdraw limit, which is part of the balance; unloading below may take
    // only the holder's own money.
    if ((apdu.p1 == kPurchase || apdu.p1 == kCash || apdu.p1 == kCapp) && tx.amount > purse.balance) {
        return {sw::insufficientFunds, {}};
    }
    if (apdu.p1 == kUnload && tx.amount > ownMoney)
        return {sw::insufficientFunds, {}};
    // Fresh for each transaction and an input to the session key, so MACs from an earlier run do
    // not fit this one.
    tx.random = randomBytes(4);

    Reply reply;
    putNumber(reply.data, purse.balance, 4);
    putNumber(reply.data, tx.counter, 2);
    // With key version, algorithm and random, the answer so far is 12 bytes for load and unload
    // and 15 for the others. Online kinds add MAC1, giving 16 for load and unload and 19 for a
    // limit update.
    if (apdu.p1 != kLoad && apdu.p1 != kUnload)
        putNumber(reply.data, purse.overdrawLimit, 3);
    reply.data.push_back(key->post);   // key version
    reply.data.push_back(key->tries);  // algorithm identifier
    reply.data.insert(reply.data.end(), tx.random.begin(), tx.random.end());
    if (rule.online) {
        // Random (4), counter (2) and 80 00 fill one 8-byte block, whose encryption is the session
        // key. Purchases wait until DEBIT, because their block ends with bytes of the terminal's
        // number instead.
        const auto session = ecbEncrypt(tx.key, cat({tx.random, number(tx.counter, 2), Bytes{0x80, 0x00}}));
        if (!session)
            return {sw::wrongData, {}};
        tx.sessionKey = *session;
        // MAC1 covers the balance, so the other side can trust the figure it was answered. A limit
        // update has no amount and signs the current limit in its place.
        const Bytes signedPart =
            apdu.p1 == kLimit
                ? cat({number(purse.balance, 4), number(purse.overdrawLimit, 3), Bytes{tx.typeId}, tx.terminal})
                : cat({number(purse.balance, 4), number(tx.amount, 4), Bytes{tx.typeId}, tx.terminal});
        const auto mac1 = mac4(tx.sessionKey, signedPart);
        reply.data.insert(reply.data.end(), mac1->begin(), mac1->end());
    }
    // Stored only once the whole answer exists; a refusal above starts no new transaction.
    pending_ = std::move(tx);
    return reply;
}

// 80 52 00 00: date (4), time (3), MAC2 (4). Answers the TAC.
CpuCard::Reply CpuCard::creditForLoad(const Apdu& apdu)
{
    // Takes the transaction out before any check, so a failed attempt uses it up. A wrong MAC2
    // cannot be tried again without a new INITIALIZE and a new random.
    auto tx = std::exchange(pending_, std::nullopt);
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00)
        return {sw::wrongP1P2, {}};
    if (!tx || tx->p1 != kLoad)
        return {sw::conditions, {}};
    if (apdu.data.size() != 11)
        return {sw::wrongLength, {}};
    const auto when = std::span(apdu.data).first(7);
    const Bytes amountTypeTerminal = cat({number(tx->amount, 4), Bytes{tx->typeId}, tx->terminal});
    // The amount and terminal come from the pending transaction, not from this command, so MAC2
    // fits only what INITIALIZE was given.
    if (!sameMac(mac4(tx->sessionKey, cat({amountTypeTerminal, when})), std::span(apdu.data).last(4))) {
        return {sw::macInvalid, {}};
    }
    PurseState& purse = tx->purseFile->purse;
    // Covers the balance after the load, hence the sum while the purse still holds the old one.
    // The counter is the one before the increment: if INITIALIZE answered 5, the TAC carries 5
    // while the log and the proof carry 6.
    const auto tac =
        tacOver(cat({number(purse.balance + tx->amount, 4), number(tx->counter, 2), amountTypeTerminal, when}));
    purse.balance += tx->amount;
    purse.onlineCounter = static_cast<std::uint16_t>(tx->counter + 1);
    logTransaction(*tx, purse.onlineCounter, tx->amount, when);
    // Keeps the received MAC2 beside the TAC, so a terminal that lost the answer can fetch both
    // with GET TRANSACTION PROOF.
    proof_ = Proof{tx->typeId, purse.onlineCounter, Bytes(apdu.data.end() - 4, apdu.data.end()), *tac};
    return {sw::ok, *tac};
}

// 80 54 01 00 debits (purchase, cash withdrawal, CAPP purchase); 80 54 03 00 unloads.
CpuCard::Reply CpuCard::debitOrUnload(const Apdu& apdu)
{
    // Used up by any attempt, as in creditForLoad; cached CAPP updates go with it.
    auto tx = std::exchange(pending_, std::nullopt);
    if ((apdu.p1 != 0x01 && apdu.p1 != 0x03) || apdu.p2 != 0x00)
        return {sw::wrongP1P2, {}};
    const bool unloading = apdu.p1 == 0x03;
    // P1 must agree with the kind that was initialized: 03 finishes only an unload, 01 only one of
    // the three debiting kinds.
    if (!tx || (unloading ? tx->p1 != kUnload : (tx->p1 != kPurchase && tx->p1 != kCash && tx->p1 != kCapp))) {
        return {sw::conditions, {}};
    }
    return unloading ? unload(apdu, std::move(*tx)) : debit(apdu, std::move(*tx));
}

// Data: terminal transaction number (4), date (4), time (3), MAC1 (4). The session key comes from the
// random, the offline counter and the low half of the terminal's number. Answers TAC || MAC2.
CpuCard::Reply CpuCard::debit(const Apdu& apdu, Pending tx)
{
    if (apdu.data.size() != 15)
        return {sw::wrongLength, {}};
    const auto terminalSeq = std::span(apdu.data).first(4);
    const auto when = std::span(apdu.data).subspan(4, 7);
    // With counter 7 and terminal number 00 00 12 34 the block is the random, 00 07, 12 34. Both
    // sides thus contribute to the session key.
    const auto session = ecbEncrypt(tx.key, cat({tx.random, number(tx.counter, 2), terminalSeq.last(2)}));
    if (!session)
        return {sw::wrongData, {}};
    const Bytes amount = number(tx.amount, 4);
    // The terminal's number is not in the MACed data; its low half counts through the session key,
    // and the TAC below covers all of it.
    if (!sameMac(mac4(*session, cat({amount, Bytes{tx.typeId}, tx.terminal, when})), std::span(apdu.data).last(4))) {
        return {sw::macInvalid, {}};
    }
    const auto tac = tacOver(cat({amount, Bytes{tx.typeId}, tx.terminal, terminalSeq, when}));
    // Covers the amount alone; the session key already ties it to this transaction.
    const auto mac2 = mac4(*session, amount);
    PurseState& purse = tx.purseFile->purse;
    // Relies on INITIALIZE having refused an amount above the balance, so the unsigned subtraction
    // does not wrap.
    purse.balance -= tx.amount;
    purse.offlineCounter = static_cast<std::uint16_t>(tx.counter + 1);
    // Empty unless UPDATE CAPP DATA CACHE filled it. Updates are applied in the order they
    // arrived, so the last one to a record wins.
    for (auto& update : tx.capp)
        update.file->records[update.index] = std::move(update.record);
    logTransaction(tx, purse.offlineCounter, tx.amount, when);
    proof_ = Proof{tx.typeId, purse.offlineCounter, *mac2, *tac};
    return {sw::ok, cat({*tac, *mac2})};
}

// Data: date (4), time (3), MAC2 (4). Answers MAC3 over the new balance and the transaction.
CpuCard::Reply CpuCard::unload(const Apdu& apdu, Pending tx)
{
    if (apdu.data.size() != 11)
        return {sw::wrongLength, {}};
    const auto when = std::span(apdu.data).first(7);
    const Bytes amountTypeTerminal = cat({number(tx.amount, 4), Bytes{tx.typeId}, tx.terminal});
    if (!sameMac(mac4(tx.sessionKey, cat({amountTypeTerminal, when})), std::span(apdu.data).last(4))) {
        return {sw::macInvalid, {}};
    }
    PurseState& purse = tx.purseFile->purse;
    // MAC3 and the TAC cover the same bytes under different keys, with the balance after the
    // unload and the counter before its increment.
    const Bytes proofData =
        cat({number(purse.balance - tx.amount, 4), number(tx.counter, 2), amountTypeTerminal, when});
    const auto mac3 = mac4(tx.sessionKey, proofData);
    const auto tac = tacOver(proofData);
    purse.balance -= tx.amount;
    purse.onlineCounter = static_cast<std::uint16_t>(tx.counter + 1);
    logTransaction(tx, purse.onlineCounter, tx.amount, when);
    proof_ = Proof{tx.typeId, purse.onlineCounter, *mac3, *tac};
    return {sw::ok, *mac3};
}

// 80 58 00 00: new limit (3), date (4), time (3), MAC2 (4). The balance moves with the limit. Answers the TAC.
CpuCard::Reply CpuCard::updateOverdrawLimit(const Apdu& apdu)
{
    auto tx = std::exchange(pending_, std::nullopt);
    if (apdu.p1 != 0x00 || apdu.p2 != 0x00)
        return {sw::wrongP1P2, {}};
    if (!tx || tx->p1 != kLimit)
        return {sw::conditions, {}};
    if (apdu.data.size() != 14)
        return {sw::wrongLength, {}};
    const auto newLimit = std::span(apdu.data).first(3);
    const auto when = std::span(apdu.data).subspan(3, 7);
    const Bytes typeTerminal = cat({Bytes{tx->typeId}, tx->terminal});
    if (!sameMac(mac4(tx->sessionKey, cat({newLimit, typeTerminal, when})), std::span(apdu.data).last(4))) {
        return {sw::macInvalid, {}};
    }
    PurseState& purse = tx->purseFile->purse;
    // Keeps the holder's own money unchanged. Balance 1500 with limit 1000 and new limit 200 gives
    // 700, so 500 is still owned. Balance 300 would give -500 and is refused; signed 64-bit
    // arithmetic makes that visible.
    const std::int64_t balance = std::int64_t{purse.balance} + readNumber(newLimit) - purse.overdrawLimit;
    if (balance < 0)
        return {sw::insufficientFunds, {}};
    if (balance > kMaxBalance)
        return {sw::conditions, {}};
    const auto tac = tacOver(
        cat({number(static_cast<std::uint32_t>(balance), 4), number(tx->counter, 2), newLimit, typeTerminal, when}));
    purse.balance = static_cast<std::uint32_t>(balance);
    purse.overdrawLimit = readNumber(newLimit);
    purse.onlineCounter = static_cast<std::uint16_t>(tx->counter + 1);
    // The limit is already replaced here, so the log record shows the new one both in the limit
    // field and as the amount.
    logTransaction(*tx, purse.onlineCounter, purse.overdrawLimit, when);
    proof_ = Proof{tx->typeId, purse.onlineCounter, Bytes(apdu.data.end() - 4, apdu.data.end()), *tac};
    return {sw::ok, *tac};
}

// 80 5A 00 type 02 counter: MAC || TAC of the last transaction when it is the one asked for.
CpuCard::Reply CpuCard::getTransactionProof(const Apdu& apdu)
{
    if (apdu.p1 != 0x00)
        return {sw::wrongP1P2, {}};
    if (apdu.data.size() != 2)
        return {sw::wrongLength, {}};
    // The number asked for is the counter after the transaction, one above what INITIALIZE
    // answered. Only the latest proof is held.
    if (!proof_ || proof_->typeId != apdu.p2 || proof_->seq != readNumber(apdu.data))
        return {sw::proofNotAvailable, {}};
    return {sw::ok, cat({proof_->mac, proof_->tac})};
}

// A record update of a CAPP purchase: checked now, written only with a good DEBIT.
CpuCard::Reply CpuCard::updateCappDataCache(const Apdu& apdu)
{
    // Without a CAPP purchase under way there is nothing to attach the update to, and any other
    // pending transaction is dropped.
    if (!pending_ || pending_->p1 != kCapp) {
        pending_.reset();
        return {sw::conditions, {}};
    }
    Sw error = sw::ok;
    File* file = recordEf(apdu.p2, error);
    if (!file)
        return {error, {}};
    Bytes data;
    const Key* key = apdu.secured() ? lineKey(file->writeKeyId) : nullptr;
    if (auto refused = unprotect(apdu, key, file->writeMac || file->enciphered, file->enciphered, data)) {
        return {*refused, {}};
    }
    const auto index = recordIndex(*file, apdu.p1, apdu.p2 & 7, error);
    if (!index)
        return {error, {}};
    // Variable records take any length but zero; the other types need exactly the record length.
    if (data.empty() || (file->type != FileType::variableRecords && data.size() != file->recordLength)) {
        return {sw::wrongLength, {}};
    }
    // Only the target and the new bytes are kept; debit moves them into the file after MAC1 has
    // matched.
    pending_->capp.push_back({file, *index, std::move(data)});
    return {};
}

// 23 bytes: counter (2), overdraw limit (3), amount (4), type, terminal (6), date (4), time (3), into the
// cyclic file the purse names (cut or zero-filled to its record length).
void CpuCard::logTransaction(const Pending& tx, std::uint16_t seq, std::uint32_t amount,
                             std::span<const std::uint8_t> when)
{
    // A missing or non-cyclic log file just means no record; the transaction stands either way.
    File* log = df_->childBySfi(tx.purseFile->logSfi);
    if (!log || log->type != FileType::cyclic)
        return;
    // Callers change the purse first, so the limit read here is the one now in force.
    Bytes record = cat({number(seq, 2), number(tx.purseFile->purse.overdrawLimit, 3), number(amount, 4),
                        Bytes{tx.typeId}, tx.terminal, when});
    record.resize(log->recordLength, 0x00);
    addRecord(*log, std::move(record));
}

}  // namespace sim::cpu

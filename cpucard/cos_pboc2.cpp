/*
 * Runs electronic purse transactions and PIN and blocking commands on the card. A transaction
 * takes two calls on one PurseOrder: initialize sends the amount or limit request, derives the
 * session key from the card's answer and fills in balances, MACs and time, then commit signs and
 * sends the final command from those same fields. The Kind of the transaction type selects field
 * widths, answer length and which side's proof is computed. Key operations go through cryptFor,
 * except that session-key MACs are kept away from the provider.
 */
#include "cpucard/cos_pboc2.hpp"

#include <algorithm>
#include <array>

#include "cpucard/apdu_build.hpp"
#include "platform/local_time.hpp"

namespace Dovrel {

namespace {

using cos_7816::_KeyData;
using cos_7816::ProviderCbType;
using cos_err::SW;
using cos_pboc::Mac4;
using cos_pboc::PurseOrder;

constexpr SW kMac1Mismatch{0x69, 0x88};
constexpr SW kUnexpectedLength{0x62, 0x00};
constexpr std::uint8_t kPurseClass = 0x80;
constexpr std::uint8_t kSecuredClass = 0x84;
constexpr std::uint32_t kMaxLimit = 0xFFFFFF;
constexpr std::uint32_t kMaxPin = 6;

enum class Kind { Load, Unload, Debit, Limit };

struct TransactionType {
    std::uint8_t type;
    std::uint8_t p1;
    std::uint8_t p2;
    Kind kind;
};

// Maps an order's type to P1 and P2 of the initialize command and to its Kind; commit uses only
// the Kind. A number not listed, such as 8, is refused by both calls.
constexpr TransactionType kTypes[] = {
    {1, 0x00, 0x01, Kind::Load},  {2, 0x00, 0x02, Kind::Load},  {3, 0x05, 0x01, Kind::Unload},
    {4, 0x02, 0x01, Kind::Debit}, {5, 0x01, 0x01, Kind::Debit}, {6, 0x01, 0x02, Kind::Debit},
    {7, 0x04, 0x01, Kind::Limit}, {9, 0x03, 0x02, Kind::Debit}, {10, 0x03, 0x01, Kind::Debit},
};

const TransactionType* transactionType(std::uint8_t type)
{
    const auto entry =
        std::find_if(std::begin(kTypes), std::end(kTypes), [type](const TransactionType& t) { return t.type == type; });
    return entry == std::end(kTypes) ? nullptr : entry;
}

// The bytes a MAC or a command is built from, in one fixed area.
struct ByteList {
    // The put functions do not check for room, so data of variable length has to be bounded by the
    // caller, as the PIN methods do.
    std::array<std::uint8_t, 40> bytes{};
    std::uint32_t size = 0;

    ByteList& put(std::uint8_t byte)
    {
        bytes[size++] = byte;
        return *this;
    }
    ByteList& put(const std::uint8_t* from, std::uint32_t count)
    {
        std::copy_n(from, count, bytes.begin() + size);
        size += count;
        return *this;
    }
    template <std::size_t N>
    ByteList& put(const std::array<std::uint8_t, N>& from)
    {
        return put(from.data(), static_cast<std::uint32_t>(N));
    }
    // The low `width` bytes of value, most significant first.
    ByteList& number(std::uint64_t value, int width)
    {
        // number(0x1234, 3) appends 00 12 34. Higher bytes beyond the width are dropped, which is
        // why limits are checked against kMaxLimit first.
        for (int i = width - 1; i >= 0; --i)
            put(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
};

std::uint32_t bigEndian(const std::uint8_t* bytes, int width)
{
    // Holds at most four bytes; with a greater width the first ones would be shifted out.
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

std::uint8_t bcd(int value)
{
    // Keeps the last two decimal digits, one per nibble: 37 becomes 0x37. A year therefore needs
    // two calls, so 2031 is stored as 20 31.
    return static_cast<std::uint8_t>((value / 10 % 10) << 4 | value % 10);
}

bool fillBcdTime(PurseOrder& order)
{
    // A time of 0 or less means now. The value is written back, so the order shows the moment that
    // went into bcdTime.
    if (order.time <= 0)
        order.time = platform::nowSeconds();
    platform::LocalDateTime local;
    if (!platform::localDateTime(order.time, local))
        return false;
    order.bcdTime = {bcd(local.year / 100), bcd(local.year % 100), bcd(local.month), bcd(local.day),
                     bcd(local.hour),       bcd(local.minute),     bcd(local.second)};
    return true;
}

// A MAC cut to 4 bytes: with the record's provider when it has one, else locally.
SW mac4(ICpuCosReader& reader, ProviderCbType operation, const _KeyData& key, const ByteList& data, Mac4& out)
{
    // The operation works in place, so it gets a copy: reloadPin still needs its list unchanged to
    // append the MAC. The area is eight bytes longer than a full list, leaving space for a result
    // that grows.
    std::array<std::uint8_t, 48> area{};
    std::copy_n(data.bytes.begin(), data.size, area.begin());
    BindBuf buffer(area.data(), static_cast<std::uint32_t>(area.size()), data.size);
    const SW sw = cryptFor(reader, operation, key, nullptr, buffer);
    if (sw != cos_err::Success)
        return sw;
    // A provider can report success with a short buffer, so the size is checked before four bytes
    // are taken.
    if (buffer.size() < out.size())
        return cos_err::ParameterError;
    std::copy_n(buffer.data(), out.size(), out.begin());
    return sw;
}

}  // namespace

SW CosPboc2::changePin(std::uint8_t id, const std::uint8_t* oldPin, std::uint32_t oldLength, const std::uint8_t* newPin,
                       std::uint32_t newLength)
{
    if (oldLength > kMaxPin || newLength > kMaxPin)
        return cos_err::ParameterError;
    ByteList data;
    // FF separates the two PINs, each of which can be shorter than six bytes; the longest list is
    // 6 + 1 + 6 = 13 bytes.
    data.put(oldPin, oldLength).put(0xFF).put(newPin, newLength);
    return sendCommand(*reader_, {kPurseClass, 0x5E, 0x01, id}, data.bytes.data(), data.size);
}

SW CosPboc2::reloadPin(std::uint8_t id, const _KeyData& key, const std::uint8_t* pin, std::uint32_t length)
{
    if (length > kMaxPin)
        return cos_err::ParameterError;
    ByteList data;
    data.put(pin, length);
    Mac4 mac{};
    // The MAC covers the PIN bytes alone, not the command header, and is appended after them.
    const SW sw = mac4(*reader_, ProviderCbType::FoldedMac, key, data, mac);
    if (sw != cos_err::Success)
        return sw;
    data.put(mac);
    return sendCommand(*reader_, {kPurseClass, 0x5E, 0x00, id}, data.bytes.data(), data.size);
}

SW CosPboc2::maintenance(ApduHeader header, const _KeyData& key, bool encipher, const std::uint8_t* data,
                         std::uint32_t length)
{
    if (key.length > _KeyData::kMaxKey)
        return cos_err::ParameterError;
    // The flags are set on a copy, so the caller's key record keeps its own. Every command sent
    // from here has a MAC; only pinUnblock also asks for enciphering, as it is the one that
    // carries data.
    _KeyData secured = key;
    secured.enc = encipher;
    secured.mac = true;
    return sendCommand(*reader_, header, data, length, &secured);
}

SW CosPboc2::pinUnblock(std::uint8_t id, const _KeyData& key, const std::uint8_t* pin, std::uint32_t length)
{
    if (length > kMaxPin)
        return cos_err::ParameterError;
    return maintenance({kSecuredClass, 0x24, id, 0x00}, key, true, pin, length);
}

SW CosPboc2::applicationUnblock(const _KeyData& key)
{
    return maintenance({kSecuredClass, 0x18, 0x00, 0x00}, key, false, nullptr, 0);
}

SW CosPboc2::applicationBlock(const _KeyData& key, bool forGood)
{
    return maintenance({kSecuredClass, 0x1E, 0x00, static_cast<std::uint8_t>(forGood ? 1 : 0)}, key, false, nullptr, 0);
}

SW CosPboc2::cardBlock(const _KeyData& key)
{
    return maintenance({kSecuredClass, 0x16, 0x00, 0x00}, key, false, nullptr, 0);
}

SW CosPboc2::getBalance(std::uint8_t type, std::uint32_t& money)
{
    money = 0;
    const SW sw = sendExpect(*reader_, {kPurseClass, 0x5C, 0x00, type}, 4);
    // Any answer other than success with four bytes leaves money at the 0 set above.
    if (sw == cos_err::Success && reader_->responseLength() == 4)
        money = bigEndian(reader_->responseBytes(), 4);
    return sw;
}

SW CosPboc2::getTransactionProve(std::uint8_t type, std::uint16_t seq, Mac4& mac, Mac4& tac)
{
    mac = {};
    tac = {};
    const std::uint8_t data[] = {static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq)};
    const SW sw = sendCommandExpect(*reader_, {kPurseClass, 0x5A, 0x00, type}, data, sizeof data, 8);
    // The first four bytes are the MAC and the next four the TAC. Both stay zero unless the answer
    // has exactly eight bytes.
    if (sw == cos_err::Success && reader_->responseLength() == 8) {
        std::copy_n(reader_->responseBytes(), 4, mac.begin());
        std::copy_n(reader_->responseBytes() + 4, 4, tac.begin());
    }
    return sw;
}

SW CosPboc2::sessionMac(const PurseOrder& order, const std::uint8_t* data, std::uint32_t length, Mac4& out)
{
    ByteList list;
    list.put(data, length);
    // The session key is known here: its MACs never go to the page.
    _KeyData local = order.sessionKey;
    // Without a provider cryptFor falls through to the reader's `crypt`. The change is made on a
    // copy because the order is const here.
    local.provider = nullptr;
    return mac4(*reader_, ProviderCbType::Mac, local, list, out);
}

SW CosPboc2::initialize(std::uint8_t id, const _KeyData& key, const _KeyData* keyTac, PurseOrder& order)
{
    const TransactionType* type = transactionType(order.type);
    if (type == nullptr || key.length > _KeyData::kMaxKey)
        return cos_err::ParameterError;
    if (type->kind == Kind::Limit && order.amount > kMaxLimit)
        return cos_err::ParameterError;
    // Done before the exchange, so a time that cannot be converted stops the transaction before
    // the card sees it.
    if (!fillBcdTime(order))
        return cos_err::ParameterError;
    // A key record with alg 0 counts as no TAC key, just like a null pointer.
    const bool withTac = keyTac != nullptr && keyTac->alg != 0;

    ByteList command;
    command.put(id);
    // A limit change sends only the key id and the terminal here; the new limit first reaches the
    // card in commit.
    if (type->kind != Kind::Limit)
        command.number(order.amount, 4);
    command.put(order.terminal);
    // Balance 4, counter 2, key version and flag 2 and random 4 make 12 bytes. A load or unload
    // adds a 4-byte MAC for 0x10, a debit a 3-byte limit for 0x0F, and a limit change both for
    // 0x13.
    const std::uint8_t le = type->kind == Kind::Limit ? 0x13 : type->kind == Kind::Debit ? 0x0F : 0x10;
    SW sw =
        sendCommandExpect(*reader_, {kPurseClass, 0x50, type->p1, type->p2}, command.bytes.data(), command.size, le);
    if (sw != cos_err::Success)
        return sw;
    // The fields are read at fixed offsets, so an answer of another length cannot be split up.
    if (reader_->responseLength() != le)
        return kUnexpectedLength;
    // The pointers below refer to this copy, because later crypt calls go through the same reader
    // and could replace its response.
    std::array<std::uint8_t, 0x13> answer{};
    std::copy_n(reader_->responseBytes(), le, answer.begin());
    const std::uint8_t* r = answer.data();

    const std::uint32_t balance = bigEndian(r, 4);
    const std::uint16_t counter = static_cast<std::uint16_t>(bigEndian(r + 4, 2));
    const std::uint8_t* rest = r + 6;
    std::uint32_t oldLimit = 0;
    if (type->kind == Kind::Limit || type->kind == Kind::Debit) {
        // Skipping the three limit bytes lets the key version, flag and random be read at the same
        // offsets from `rest` for all kinds.
        oldLimit = bigEndian(rest, 3);
        rest += 3;
    }
    order.oldBalance = balance;
    order.limit = oldLimit;
    // The card reports its counter before this transaction; the transaction's own number is one
    // higher, and 0xFFFF wraps to 0.
    order.seq = static_cast<std::uint16_t>(counter + 1);
    order.keyVer = rest[0];
    order.keyFlag = rest[1];
    const std::uint8_t* random = rest + 2;
    // A debit answer has no MAC, so here this points past its end into the zeroed array and is not
    // used.
    const std::uint8_t* mac1 = rest + 6;
    switch (type->kind) {
        case Kind::Load:
            order.newBalance = std::int64_t{balance} + order.amount;
            break;
        case Kind::Unload:
        case Kind::Debit:
            // Computed in 64 bits, so an amount above the balance shows as a negative result: 100
            // - 150 gives -50.
            order.newBalance = std::int64_t{balance} - order.amount;
            break;
        case Kind::Limit:
            // The balance moves by the difference of the limits: 500 with the limit raised from
            // 300 to 1000 becomes 1200.
            order.newBalance = std::int64_t{balance} + order.amount - oldLimit;
            break;
    }

    // The session key: the card's random and counter (and, for debits, this transaction's number)
    // enciphered with the purse key.
    ByteList seed;
    // Random 4 and counter 2 leave two bytes of the 8-byte block, filled with the new number for a
    // debit and with 80 00 otherwise.
    seed.put(random, 4).number(counter, 2);
    if (type->kind == Kind::Debit)
        seed.number(order.seq, 2);
    else
        seed.put(0x80).put(0x00);
    std::array<std::uint8_t, 8> sessionKey{};
    std::copy_n(seed.bytes.begin(), 8, sessionKey.begin());
    BindBuf derived(sessionKey.data(), 8, 8);
    sw = cryptFor(*reader_, ProviderCbType::Encrypt, key, nullptr, derived);
    if (sw != cos_err::Success)
        return sw;
    if (derived.size() != 8)
        return cos_err::ParameterError;
    order.sessionKey.clear();
    // commit accepts an order only with this alg, so it cannot run before a session key has been
    // set.
    order.sessionKey.alg = cos_7816::key_alg::Binary;
    order.sessionKey.length = 8;
    std::copy_n(sessionKey.begin(), 8, order.sessionKey.key.begin());

    // A debit ends in this branch. The card sent no MAC to compare, so the terminal side only
    // prepares its own MAC over the amount and, with a TAC key, the TAC to expect.
    if (type->kind == Kind::Debit) {
        ByteList amount;
        amount.number(order.amount, 4);
        sw = sessionMac(order, amount.bytes.data(), amount.size, order.mac);
        if (sw != cos_err::Success) {
            order.mac = {};
            return sw;
        }
        if (!withTac)
            return sw;
        ByteList tacData;
        // The transaction number takes four bytes, 00 00 and then seq, matching the form commit
        // sends for a debit.
        tacData.number(order.amount, 4)
            .put(order.type)
            .put(order.terminal)
            .put(0x00)
            .put(0x00)
            .number(order.seq, 2)
            .put(order.bcdTime);
        sw = mac4(*reader_, ProviderCbType::FoldedMac, *keyTac, tacData, order.expectedTac);
        if (sw != cos_err::Success)
            order.expectedTac = {};
        return sw;
    }

    ByteList signedPart;
    // Rebuilds what the card signed, in its order: old balance, amount or old limit, type,
    // terminal. A changed field or order would make the comparison below fail.
    signedPart.number(balance, 4);
    if (type->kind == Kind::Limit)
        signedPart.number(oldLimit, 3);
    else
        signedPart.number(order.amount, 4);
    signedPart.put(order.type).put(order.terminal);
    Mac4 expected{};
    sw = sessionMac(order, signedPart.bytes.data(), signedPart.size, expected);
    if (sw != cos_err::Success)
        return sw;
    // A mismatch is only remembered here. The remaining fields are still computed, and 69 88 is
    // returned at the end unless one of those steps fails with its own status.
    const SW mac1Sw = std::equal(expected.begin(), expected.end(), mac1) ? cos_err::Success : kMac1Mismatch;

    ByteList tacData;
    tacData.number(static_cast<std::uint64_t>(order.newBalance), 4).number(counter, 2);
    tacData.number(order.amount, type->kind == Kind::Limit ? 3 : 4);
    tacData.put(order.type).put(order.terminal).put(order.bcdTime);
    // A failed computation is the step's status, and its field stays 0.
    if (type->kind == Kind::Unload) {
        // An unload needs a MAC under the session key in place of a TAC, so keyTac is not used for
        // it.
        sw = sessionMac(order, tacData.bytes.data(), tacData.size, order.mac);
        if (sw != cos_err::Success) {
            order.mac = {};
            return sw;
        }
    } else if (withTac) {
        sw = mac4(*reader_, ProviderCbType::FoldedMac, *keyTac, tacData, order.expectedTac);
        if (sw != cos_err::Success) {
            order.expectedTac = {};
            return sw;
        }
    }
    return mac1Sw;
}

SW CosPboc2::commit(PurseOrder& order)
{
    const TransactionType* type = transactionType(order.type);
    if (type == nullptr || order.sessionKey.alg != cos_7816::key_alg::Binary)
        return cos_err::ParameterError;
    // Checked again because the caller holds the order between the two calls, and a larger amount
    // would be cut to three bytes below.
    if (type->kind == Kind::Limit && order.amount > kMaxLimit)
        return cos_err::ParameterError;
    // Cleared before the exchange, so a failure leaves no proofs from an earlier commit.
    order.commitTac = {};
    order.commitMac = {};
    ByteList signedPart;
    signedPart.number(order.amount, type->kind == Kind::Limit ? 3 : 4);
    // Signs the bcdTime stored by initialize. The same bytes are sent next to the MAC, so the
    // order must not be altered between the calls.
    signedPart.put(order.type).put(order.terminal).put(order.bcdTime);
    Mac4 mac{};
    SW sw = sessionMac(order, signedPart.bytes.data(), signedPart.size, mac);
    if (sw != cos_err::Success)
        return sw;

    ByteList data;
    // These values serve a load as they are; the other kinds replace the header, and a debit also
    // raises le to 8.
    ApduHeader header{kPurseClass, 0x52, 0x00, 0x00};
    std::uint8_t le = 4;
    switch (type->kind) {
        case Kind::Load:
            data.put(order.bcdTime).put(mac);
            break;
        case Kind::Unload:
            header = {kPurseClass, 0x54, 0x03, 0x00};
            data.put(order.bcdTime).put(mac);
            break;
        case Kind::Debit:
            header = {kPurseClass, 0x54, 0x01, 0x00};
            data.put(0x00).put(0x00).number(order.seq, 2).put(order.bcdTime).put(mac);
            le = 8;
            break;
        case Kind::Limit:
            header = {kPurseClass, 0x58, 0x00, 0x00};
            data.number(order.amount, 3).put(order.bcdTime).put(mac);
            break;
    }
    sw = sendCommandExpect(*reader_, header, data.bytes.data(), data.size, le);
    // A success of unexpected length still returns the success status, with both proof fields left
    // at zero.
    if (sw != cos_err::Success || reader_->responseLength() != le)
        return sw;
    const std::uint8_t* answer = reader_->responseBytes();
    // A debit answers with TAC then MAC, an unload with a MAC alone, and a load or limit change
    // with a TAC alone.
    if (type->kind == Kind::Debit) {
        std::copy_n(answer, 4, order.commitTac.begin());
        std::copy_n(answer + 4, 4, order.commitMac.begin());
    } else if (type->kind == Kind::Unload) {
        std::copy_n(answer, 4, order.commitMac.begin());
    } else {
        std::copy_n(answer, 4, order.commitTac.begin());
    }
    return sw;
}

SW CosPboc2::updateCappDataCache(std::uint8_t sfid, std::uint8_t id, std::uint8_t mode, const std::uint8_t* data,
                                 std::uint32_t length, const _KeyData* safe)
{
    if (sfid >= 32 || length > 252)
        return cos_err::ParameterError;
    // Packs P2 the same way as Cos7816::recordAddress, sfid 3 and mode 4 giving 1C; the command
    // differs from updateRecord in its class byte, 80 instead of 00.
    const auto p2 = static_cast<std::uint8_t>(sfid << 3 | (mode & 7));
    return sendCommand(*reader_, {kPurseClass, 0xDC, id, p2}, data, length, safe);
}

}  // namespace Dovrel

/*
 * Implements the byte operations shared by all buffers, then the two storages beneath them:
 * caller-owned memory or string, and an owned heap block. The shared part reaches storage only
 * through the virtual primitives, so growth ends in the resize or reserve of the concrete class,
 * whose refusal comes back as false. Growth can move the storage, so a pointer from data() or
 * ptr() must be fetched again afterwards.
 */
#include "codec/buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace Dovrel {

namespace {

// Positions and counts are 32-bit; their sums are formed in 64 bits so that they cannot wrap.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

}  // namespace

const std::uint8_t* IBuffer::data() const
{
    // Calls the non-const override, so an implementation supplies a single accessor; that override
    // must not modify the buffer.
    return const_cast<IBuffer*>(this)->data();
}

std::uint8_t* IBuffer::ptr(std::uint32_t pos)
{
    return data() + pos;
}

bool IBuffer::ensureCapacity(std::uint32_t n)
{
    // reserve is skipped when the room is there already, which matters because StdBuf::reserve may
    // shrink.
    return n <= capacity() || reserve(n);
}

bool IBuffer::write(std::uint32_t pos, const void* src, std::uint32_t len)
{
    // A null source or zero length counts as success and changes nothing, not even the size.
    if (src == nullptr || len == 0)
        return true;
    const std::uint64_t end = std::uint64_t{pos} + len;
    if (end > kMaxCount)
        return false;
    if (end > size()) {
        // The source may lie inside this buffer (append of its own bytes); growing can move the storage.
        const auto* source = static_cast<const std::uint8_t*>(src);
        const std::uint8_t* base = data();
        const bool inside = base != nullptr && source >= base && source < base + capacity();
        // Kept as an offset because the old address may be dead after resize; the source is then
        // found again from the new data().
        const std::size_t offset = inside ? static_cast<std::size_t>(source - base) : 0;
        if (!resize(static_cast<std::uint32_t>(end)))
            return false;
        if (inside)
            src = data() + offset;
    }
    // memmove, since source and target may overlap, as they do when erase closes a gap.
    std::memmove(ptr(pos), src, len);
    return true;
}

bool IBuffer::fill(std::uint32_t pos, std::uint8_t byte, std::uint32_t len)
{
    if (len == 0)
        return true;
    const std::uint64_t end = std::uint64_t{pos} + len;
    if (end > kMaxCount || !ensureCapacity(static_cast<std::uint32_t>(end)))
        return false;
    std::memset(ptr(pos), byte, len);
    return true;
}

std::uint8_t& IBuffer::at(std::uint32_t pos)
{
    // No bounds check: the caller keeps pos inside the storage.
    return *ptr(pos);
}

const std::uint8_t& IBuffer::at(std::uint32_t pos) const
{
    return data()[pos];
}

void IBuffer::clear()
{
    resize(0);
}

bool IBuffer::empty() const
{
    return size() == 0;
}

bool IBuffer::assign(const void* src, std::uint32_t len)
{
    clear();
    // A null source leaves the buffer empty and still returns true.
    return write(0, src, len);
}

bool IBuffer::fillTail(std::uint32_t count, std::uint8_t byte)
{
    return fill(size(), byte, count);
}

bool IBuffer::append(std::uint8_t byte, std::uint32_t count)
{
    const std::uint32_t old = size();
    // The size grows first because fill only sets bytes and never moves the end.
    if (std::uint64_t{old} + count > kMaxCount || !resize(old + count))
        return false;
    return fill(old, byte, count);
}

bool IBuffer::append(std::int8_t byte, std::uint32_t count)
{
    return append(static_cast<std::uint8_t>(byte), count);
}

bool IBuffer::append(std::string_view text)
{
    if (text.size() > kMaxCount)
        return false;
    return write(size(), text.data(), static_cast<std::uint32_t>(text.size()));
}

bool IBuffer::append(const void* src, std::uint32_t len)
{
    return write(size(), src, len);
}

bool IBuffer::truncate(std::uint32_t n)
{
    const std::uint32_t old = size();
    return resize(n > old ? 0 : old - n);
}

bool IBuffer::erase(std::uint32_t pos, std::uint32_t count)
{
    const std::uint32_t old = size();
    if (pos >= old || count == 0)
        return true;
    // The range reaches the end, so nothing follows to be moved and cutting at pos is enough.
    if (std::uint64_t{pos} + count >= old)
        return resize(pos);
    // Moves the tail down over the gap, then drops the leftover end. With 10 bytes, pos 2 and
    // count 3, bytes 5 to 9 move to 2 and the size becomes 7.
    if (!write(pos, ptr(pos + count), old - pos - count))
        return false;
    return resize(old - count);
}

// ---- BindBuf ----

BindBuf::BindBuf(void* block, std::uint32_t capacity, std::uint32_t size)
{
    bind(block, capacity, size);
}

BindBuf::BindBuf(std::string& text)
{
    bind(text);
}

void BindBuf::bind(void* block, std::uint32_t capacity, std::uint32_t size)
{
    kind_ = BindKind::Memory;
    block_ = static_cast<std::uint8_t*>(block);
    // A null block gets capacity 0, which also clamps the size to 0, so no later write can reach
    // it.
    capacity_ = block == nullptr ? 0 : capacity;
    size_ = std::min(size, capacity_);
    text_ = nullptr;
}

void BindBuf::bind(std::string& text)
{
    kind_ = BindKind::String;
    block_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    // size() and capacity() ask the string itself, so its present text is at once the buffer's
    // content.
    text_ = &text;
}

std::uint32_t BindBuf::capacity() const
{
    switch (kind_) {
        case BindKind::Memory:
            return capacity_;
        case BindKind::String:
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(text_->capacity(), kMaxCount));
        case BindKind::None:
            break;
    }
    return 0;
}

bool BindBuf::reserve(std::uint32_t n)
{
    switch (kind_) {
        case BindKind::Memory:
            // Reports whether the fixed block is large enough; it cannot be extended.
            return n <= capacity_;
        case BindKind::String:
            try {
                text_->reserve(n);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        case BindKind::None:
            break;
    }
    return false;
}

void BindBuf::release()
{
    switch (kind_) {
        case BindKind::Memory:
            // The block belongs to the caller: it stays bound with its full capacity, and only the
            // size is reset.
            size_ = 0;
            break;
        case BindKind::String:
            text_->clear();
            try {
                text_->shrink_to_fit();
            } catch (const std::exception&) {
                // The string stays empty with its storage; nothing is lost.
            }
            break;
        case BindKind::None:
            break;
    }
}

std::uint8_t* BindBuf::data()
{
    switch (kind_) {
        case BindKind::Memory:
            return block_;
        case BindKind::String:
            return reinterpret_cast<std::uint8_t*>(text_->data());
        case BindKind::None:
            break;
    }
    return nullptr;
}

std::uint32_t BindBuf::size() const
{
    switch (kind_) {
        case BindKind::Memory:
            return size_;
        case BindKind::String:
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(text_->size(), kMaxCount));
        case BindKind::None:
            break;
    }
    return 0;
}

bool BindBuf::resize(std::uint32_t n)
{
    switch (kind_) {
        case BindKind::Memory:
            if (n > capacity_)
                return false;
            // Bytes gained this way keep whatever the block held, unlike the string case, which
            // adds zeros.
            size_ = n;
            return true;
        case BindKind::String:
            try {
                text_->resize(n, '\0');
                return true;
            } catch (const std::exception&) {
                // A failed allocation or an excessive length becomes false, which keeps the
                // promise that operations do not throw.
                return false;
            }
        case BindKind::None:
            break;
    }
    return false;
}

// ---- StdBuf ----

StdBuf::StdBuf(StdBuf&& other) noexcept :
    storage_(std::exchange(other.storage_, nullptr)),
    capacity_(std::exchange(other.capacity_, 0)),
    size_(std::exchange(other.size_, 0))
{
}

StdBuf& StdBuf::operator=(StdBuf&& other) noexcept
{
    // Without this test, moving a buffer onto itself would free the storage it is about to take
    // over.
    if (this != &other) {
        std::free(storage_);
        storage_ = std::exchange(other.storage_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

StdBuf::~StdBuf()
{
    std::free(storage_);
}

std::uint32_t StdBuf::capacity() const
{
    return capacity_;
}

bool StdBuf::reserve(std::uint32_t n)
{
    // Never below the size, so bytes in use survive: with 10 in use, reserve(4) reallocates to 10.
    const std::uint32_t target = std::max(n, size_);
    if (target == 0) {
        // realloc to zero bytes is implementation-defined; free explicitly instead.
        release();
        return true;
    }
    void* grown = std::realloc(storage_, target);
    // A failed realloc leaves the old block valid, so storage_ is replaced only after success and
    // the content is kept.
    if (grown == nullptr)
        return false;
    storage_ = static_cast<std::uint8_t*>(grown);
    capacity_ = target;
    return true;
}

void StdBuf::release()
{
    size_ = 0;
    capacity_ = 0;
    std::free(storage_);
    storage_ = nullptr;
}

std::uint8_t* StdBuf::data()
{
    return storage_;
}

std::uint32_t StdBuf::size() const
{
    return size_;
}

bool StdBuf::resize(std::uint32_t n)
{
    // Shrinking changes only the size and keeps the storage for reuse. Growth allocates exactly n,
    // so many small appends reallocate repeatedly unless the caller reserves first.
    if (n > capacity_ && !reserve(n))
        return false;
    size_ = n;
    return true;
}

}  // namespace Dovrel

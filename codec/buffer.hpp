#pragma once
// Byte buffers taken and filled by every layer that moves bytes. A callee writes through IBuffer and
// does not care whether the caller handed in a fixed stack array, a string it owns or a heap buffer.
#include <cstdint>
#include <string>
#include <string_view>

namespace Dovrel {

// Only capacity, reserve, release, data, size and resize differ between implementations; everything
// else is written once on top of them. Operations report success as bool and never throw.
class IBuffer {
public:
    virtual std::uint32_t capacity() const = 0;
    virtual bool reserve(std::uint32_t n) = 0;
    virtual void release() = 0;
    virtual std::uint8_t* data() = 0;
    virtual const std::uint8_t* data() const;
    virtual std::uint8_t* ptr(std::uint32_t pos);
    virtual bool ensureCapacity(std::uint32_t n);
    virtual std::uint32_t size() const = 0;
    virtual bool resize(std::uint32_t n) = 0;
    // Grows the size to pos + len when that is larger; overlapping ranges are moved safely.
    virtual bool write(std::uint32_t pos, const void* src, std::uint32_t len);
    // Sets bytes up to pos + len (capacity is ensured) without changing the size.
    virtual bool fill(std::uint32_t pos, std::uint8_t byte, std::uint32_t len);
    virtual std::uint8_t& at(std::uint32_t pos);
    virtual const std::uint8_t& at(std::uint32_t pos) const;
    virtual void clear();
    virtual bool empty() const;
    virtual bool assign(const void* src, std::uint32_t len);
    // Prepares count bytes after the end without changing the size.
    virtual bool fillTail(std::uint32_t count, std::uint8_t byte);
    virtual bool append(std::uint8_t byte, std::uint32_t count = 1);
    virtual bool append(std::int8_t byte, std::uint32_t count = 1);
    virtual bool append(std::string_view text);
    virtual bool append(const void* src, std::uint32_t len);
    // Cuts n bytes off the end (all of them when n exceeds the size).
    virtual bool truncate(std::uint32_t n);
    virtual bool erase(std::uint32_t pos, std::uint32_t count);

protected:
    // Not deletable through the interface: the interface has no virtual destructor.
    IBuffer() = default;
    IBuffer(const IBuffer&) = default;
    IBuffer& operator=(const IBuffer&) = default;
    ~IBuffer() = default;
};

// Marks buffers whose storage comes from (or is bound to) a memory provider; it has no members.
class IMalloc {};

enum class BindKind : std::uint8_t { None = 0, Memory = 1, String = 2 };

// Binds caller-owned storage: a fixed raw block that can never grow, or a std::string that can. Never
// allocates on its own; the caller keeps the block or string alive while the binding is in use.
class BindBuf : public IBuffer, public IMalloc {
public:
    BindBuf() = default;
    // A fixed block of `capacity` bytes of which the first `size` are in use (clamped to capacity).
    BindBuf(void* block, std::uint32_t capacity, std::uint32_t size = 0);
    explicit BindBuf(std::string& text);

    void bind(void* block, std::uint32_t capacity, std::uint32_t size = 0);
    void bind(std::string& text);
    BindKind kind() const { return kind_; }

    std::uint32_t capacity() const override;
    bool reserve(std::uint32_t n) override;
    void release() override;
    using IBuffer::data;
    std::uint8_t* data() override;
    std::uint32_t size() const override;
    bool resize(std::uint32_t n) override;

private:
    BindKind kind_ = BindKind::None;
    std::uint8_t* block_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t size_ = 0;
    std::string* text_ = nullptr;
};

// Owns its storage on the C heap and grows exactly to what is asked (never over-allocates).
class StdBuf : public IBuffer, public IMalloc {
public:
    StdBuf() = default;
    StdBuf(const StdBuf&) = delete;
    StdBuf& operator=(const StdBuf&) = delete;
    StdBuf(StdBuf&& other) noexcept;
    StdBuf& operator=(StdBuf&& other) noexcept;
    virtual ~StdBuf();

    std::uint32_t capacity() const override;
    // Reallocates to exactly max(n, size); may shrink. Asked for 0 bytes while empty, it frees.
    bool reserve(std::uint32_t n) override;
    void release() override;
    using IBuffer::data;
    std::uint8_t* data() override;
    std::uint32_t size() const override;
    // New bytes are not initialised.
    bool resize(std::uint32_t n) override;

private:
    std::uint8_t* storage_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t size_ = 0;
};

}  // namespace Dovrel

#pragma once
// Memory for one connection's asynchronous operations. Asio's per-thread cache only keeps blocks
// up to about 1 KiB, and a websocket operation with its handler chain is larger, so without this
// every round trip would go to the heap. Used from the connection's loop thread only.
#include <array>
#include <cstddef>
#include <new>

class HandlerMemory {
public:
    HandlerMemory() = default;
    HandlerMemory(const HandlerMemory&) = delete;
    HandlerMemory& operator=(const HandlerMemory&) = delete;

    void* allocate(std::size_t size)
    {
        for (Slot& s : slots_) {
            if (!s.used && size <= kSlotBytes) {
                s.used = true;
                return s.bytes;
            }
        }
        return ::operator new(size);
    }

    void deallocate(void* pointer)
    {
        for (Slot& s : slots_) {
            if (pointer == s.bytes) {
                s.used = false;
                return;
            }
        }
        ::operator delete(pointer);
    }

private:
    // A write or a read chain holds at most a few blocks at a time.
    static constexpr std::size_t kSlotBytes = 4096;
    static constexpr std::size_t kSlots = 4;
    struct Slot {
        alignas(std::max_align_t) unsigned char bytes[kSlotBytes];
        bool used = false;
    };
    std::array<Slot, kSlots> slots_{};
};

// The allocator bound to the connection's handlers; Asio and Beast take their operation memory from it.
template <class T>
class HandlerAllocator {
public:
    using value_type = T;

    explicit HandlerAllocator(HandlerMemory& memory) :
        memory_(&memory)
    {
    }
    template <class U>
    HandlerAllocator(const HandlerAllocator<U>& other) :
        memory_(other.memory_)
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(memory_->allocate(n * sizeof(T))); }
    void deallocate(T* pointer, std::size_t) { memory_->deallocate(pointer); }

    template <class U>
    bool operator==(const HandlerAllocator<U>& other) const
    {
        return memory_ == other.memory_;
    }

private:
    template <class U>
    friend class HandlerAllocator;
    HandlerMemory* memory_;
};

#pragma once
// Round-trip times in microseconds, in log-linear buckets (about 1.5 % wide), so recording never
// allocates and per-thread histograms merge by adding counts.
#include <array>
#include <bit>
#include <cstdint>

class LatencyHistogram {
public:
    void add(std::uint64_t micros)
    {
        ++counts_[bucketOf(micros)];
        ++total_;
    }

    void merge(const LatencyHistogram& other)
    {
        for (std::size_t i = 0; i < kBuckets; ++i)
            counts_[i] += other.counts_[i];
        total_ += other.total_;
    }

    std::uint64_t count() const { return total_; }

    // The smallest bucket value at or below which the fraction q of the samples lie.
    std::uint64_t quantile(double q) const
    {
        if (total_ == 0)
            return 0;
        const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(total_ - 1)) + 1;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < kBuckets; ++i) {
            seen += counts_[i];
            if (seen >= rank)
                return valueOf(i);
        }
        return valueOf(kBuckets - 1);
    }

private:
    // Values below kExact are kept exactly; above, each power of two splits into kSteps buckets.
    static constexpr unsigned kStepBits = 6;
    static constexpr std::uint64_t kSteps = 1u << kStepBits;
    static constexpr unsigned kExactBits = kStepBits + 1;
    static constexpr std::uint64_t kExact = 1u << kExactBits;
    static constexpr std::size_t kBuckets = kExact + (64 - kExactBits) * kSteps;

    static std::size_t bucketOf(std::uint64_t v)
    {
        if (v < kExact)
            return static_cast<std::size_t>(v);
        const unsigned top = 63u - static_cast<unsigned>(std::countl_zero(v));
        const std::uint64_t step = (v >> (top - kStepBits)) & (kSteps - 1);
        return static_cast<std::size_t>(kExact + (top - kExactBits) * kSteps + step);
    }

    static std::uint64_t valueOf(std::size_t bucket)
    {
        if (bucket < kExact)
            return bucket;
        const std::size_t above = bucket - kExact;
        const unsigned top = static_cast<unsigned>(above / kSteps) + kExactBits;
        return (kSteps + above % kSteps) << (top - kStepBits);
    }

    std::array<std::uint64_t, kBuckets> counts_{};
    std::uint64_t total_ = 0;
};

/*
 * Splits the configured list into origins and matches requests against them by exact text. Stored
 * and requested origins pass through the same normalisation, which is what makes plain equality
 * enough.
 */
#include "server/origin_policy.hpp"

#include <algorithm>

namespace {

std::string normalised(std::string_view origin)
{
    while (!origin.empty() && origin.back() == '/')
        origin.remove_suffix(1);
    std::string text(origin);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

}  // namespace

OriginPolicy::OriginPolicy(std::string_view list)
{
    constexpr std::string_view kSeparators = " \t,";
    std::size_t start = list.find_first_not_of(kSeparators);
    while (start != std::string_view::npos) {
        const std::size_t end = list.find_first_of(kSeparators, start);
        std::string origin = normalised(list.substr(start, end == std::string_view::npos ? end : end - start));
        // A token of slashes alone normalises to nothing and is dropped; if no other origin is
        // listed, the policy stays open to all.
        if (!origin.empty())
            origins_.push_back(std::move(origin));
        start = end == std::string_view::npos ? end : list.find_first_not_of(kSeparators, end);
    }
}

void OriginPolicy::add(std::string_view origin)
{
    // Adding to an empty list would turn "every origin" into "this one alone".
    if (!origins_.empty())
        origins_.push_back(normalised(origin));
}

bool OriginPolicy::allows(std::string_view origin) const
{
    if (origins_.empty())
        return true;
    const std::string wanted = normalised(origin);
    return std::find(origins_.begin(), origins_.end(), wanted) != origins_.end();
}

#pragma once
// Which web pages may use the service: the origins of the `allowOrigins` setting. An empty list
// allows every page, as before the setting existed.
#include <string>
#include <string_view>
#include <vector>

class OriginPolicy {
public:
    OriginPolicy() = default;
    // Origins separated by blanks or commas, as "https://pages.example:8443"; letter case and a
    // trailing slash do not matter.
    explicit OriginPolicy(std::string_view list);

    // One more allowed origin (when the list is not empty: an empty list stays open to all).
    void add(std::string_view origin);

    bool allowsEveryOrigin() const { return origins_.empty(); }
    // The value of a request's Origin header.
    bool allows(std::string_view origin) const;
    const std::vector<std::string>& origins() const { return origins_; }

private:
    std::vector<std::string> origins_;  // normalised
};

#pragma once
// A scratch card description, photo directory and call counts for tests that drive the stand-in reader.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shared_library.hpp"

class SdtLibrary;

class StandIn {
public:
    // Points VORODOR_SIM_IDCARD and XDG_DATA_HOME into a fresh directory and resets the stand-in.
    StandIn();
    ~StandIn();

    // The stand-in loaded by its full path, as the service's own library wrapper sees it.
    static std::shared_ptr<const SdtLibrary> library();

    // Forgets the open reader, the found card and the call counts.
    void reset() const;
    void writeCard(const nlohmann::json& description) const;
    // Writes `bytes` as a file in the scratch directory; the card description names it by `name`.
    void writeFile(const std::string& name, const std::string& bytes) const;
    int calls(const char* function) const;
    int lastPort() const;

    const std::filesystem::path& dataHome() const { return dataHome_; }

private:
    std::filesystem::path root_;
    std::filesystem::path dataHome_;
    platform::SharedLibrary control_;
};

// A card on the reader with every text field set.
nlohmann::json sampleCard();

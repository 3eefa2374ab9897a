/*
 * Loads the simulated card from the JSON file that an environment variable names. The loader finds
 * and reads the file and checks that it holds an object, then the parser turns that into a card
 * description. Failures of either stage end as an empty result, so callers need not handle JSON
 * exceptions.
 */
#include "sim/sdtapi/card_description.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace sim::sdtapi {

namespace {

constexpr const char* kVariable = "VORODOR_SIM_IDCARD";

std::optional<CardDescription> parse(const nlohmann::json& doc, const std::filesystem::path& file)
{
    CardDescription card;
    // A missing key takes the default, so a file holding just {} describes an attached reader with
    // a card on it. A key of the wrong type throws, which the loader catches.
    card.reader = doc.value("reader", true);
    card.present = doc.value("present", true);
    card.needsAuthenticate = doc.value("needsAuthenticate", true);
    if (const auto fields = doc.find("fields"); fields != doc.end()) {
        for (const auto& [key, value] : fields->items())
            card.fields[key] = value.get<std::string>();
    }
    if (const auto photo = doc.find("photo"); photo != doc.end()) {
        const std::filesystem::path path = photo->get<std::string>();
        // A relative photo path counts from the JSON file's directory, not the working directory:
        // face.bmp named in /data/card.json becomes /data/face.bmp.
        card.photoPath = (path.is_absolute() ? path : file.parent_path() / path).string();
    }
    return card;
}

}  // namespace

std::optional<CardDescription> loadCardDescription()
{
    const char* name = std::getenv(kVariable);
    if (!name || !*name)
        return std::nullopt;
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sdtapi stand-in: cannot read %s\n", name);
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // With exceptions off, a syntax error yields a discarded value, which is not an object either,
    // so the check below covers both cases.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        std::fprintf(stderr, "sdtapi stand-in: %s is not a JSON object\n", name);
        return std::nullopt;
    }
    try {
        return parse(doc, name);
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "sdtapi stand-in: %s: %s\n", name, e.what());
        return std::nullopt;
    }
}

}  // namespace sim::sdtapi

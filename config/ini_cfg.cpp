#include "config/ini_cfg.hpp"

#include <strings.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/ini_text.hpp"
#include "platform/whole_file.hpp"
#include "vorodor/version.hpp"

namespace {

enum class Kind { String, Integer, Boolean };

struct KeyInfo {
    const char* section;
    const char* name;
    Kind kind;
    const char* defaultValue;  // text form; empty means "no default"
};

constexpr const char* kDefaultCipherSuite =
    "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256";

// Indexed by IniCfg::Key; the order is the save order. Keys of this service's own come after the
// eighteen every installation knows, so a file written before them keeps its order.
constexpr std::array<KeyInfo, 19> kKeys{{
    {"server", "srvHost", Kind::String, ""},
    {"server", "host", Kind::String, "127.0.0.1"},
    {"server", "port", Kind::Integer, "3080"},
    {"server", "workerNum", Kind::Integer, "4"},
    {"server", "maxConnect", Kind::Integer, "400"},
    {"server", "sslCipherSuite", Kind::String, kDefaultCipherSuite},
    {"server", "crtFile", Kind::String, "ssl/host.crt"},
    {"server", "keyFile", Kind::String, "ssl/host.key"},
    {"server", "caFile", Kind::String, "ssl/cacert.pem"},
    {"server", "tlsEnable", Kind::Boolean, "false"},
    {"server", "cors", Kind::Boolean, "true"},
    {"login", "user", Kind::String, "public"},
    {"login", "pass", Kind::String, vorodor::kDefaultPassword},
    {"log", "accessLog", Kind::Boolean, "false"},
    {"log", "level", Kind::String, "WARN"},
    {"log", "fsync", Kind::Boolean, "false"},
    {"log", "stdout", Kind::Boolean, "false"},
    {"log", "remainDays", Kind::Integer, "3"},
    {"server", "allowOrigins", Kind::String, ""},
}};

const KeyInfo& info(IniCfg::Key key)
{
    return kKeys[static_cast<std::size_t>(key)];
}

using Path = boost::property_tree::ptree::path_type;
// Keys are looked up one level at a time, so no character of a key is taken as a separator.
Path sectionPath(const KeyInfo& k)
{
    return Path(k.section, '\0');
}
Path keyPath(const KeyInfo& k)
{
    return Path(k.name, '\0');
}

// C atoi: leading blanks, an optional sign, then the leading decimal digits.
int toInt(const std::string& text)
{
    return std::atoi(text.c_str());
}

bool toBool(const std::string& text)
{
    for (const char* yes : {"true", "1", "on", "yes", "enable"})
        if (strcasecmp(text.c_str(), yes) == 0)
            return true;
    return false;
}

}  // namespace

bool IniCfg::load(std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (const auto folder = fs::path(path_).parent_path(); !folder.empty())
        fs::create_directory(folder, ec);
    tree_.clear();
    loadFailed_ = true;  // until the file is read: a file that could not be read is never saved over
    const fs::file_status status = fs::status(path_, ec);
    if (status.type() == fs::file_type::not_found) {
        loadFailed_ = false;
        return true;  // no file yet: the defaults, written by the first save
    }
    // A pipe or a device would block the start or be replaced by the save: only a file will do.
    if (!ec && status.type() != fs::file_type::regular) {
        error = path_ + (status.type() == fs::file_type::directory ? ": is a directory" : ": is not a regular file");
        return false;
    }
    std::string text;
    const int readError = ec ? ec.value() : platform::readWholeFile(path_, text);
    if (readError != 0) {
        error = path_ + ": " + std::system_category().message(readError);
        return false;
    }
    if (!loadText(text, error)) {
        error = path_ + ", " + error;
        return false;
    }
    return true;
}

bool IniCfg::loadText(std::string_view text, std::string& error)
{
    loadFailed_ = !parseIniText(text, tree_, error);
    return !loadFailed_;
}

std::string IniCfg::raw(Key key) const
{
    const KeyInfo& k = info(key);
    const auto section = tree_.get_child_optional(sectionPath(k));
    if (!section)
        return {};
    const auto value = section->get_child_optional(keyPath(k));
    return value ? value->data() : std::string();
}

void IniCfg::put(Key key, const std::string& value)
{
    const KeyInfo& k = info(key);
    auto section = tree_.get_child_optional(sectionPath(k));
    auto& node = section ? *section : tree_.put_child(sectionPath(k), {});
    node.put_child(keyPath(k), boost::property_tree::ptree(value));
}

std::string IniCfg::getString(Key key) const
{
    std::string value = raw(key);
    return value.empty() ? info(key).defaultValue : value;
}

int IniCfg::getInt(Key key) const
{
    return toInt(getString(key));
}

bool IniCfg::getBool(Key key) const
{
    return toBool(getString(key));
}

void IniCfg::setString(Key key, const std::string& value)
{
    put(key, value);
}

void IniCfg::setInt(Key key, int value)
{
    put(key, std::to_string(value));
}

void IniCfg::setBool(Key key, bool value)
{
    put(key, value ? "true" : "false");
}

bool IniCfg::render(std::string& text)
{
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const auto key = static_cast<Key>(i);
        switch (kKeys[i].kind) {
            case Kind::String:
                setString(key, getString(key));
                break;
            case Kind::Integer:
                setInt(key, getInt(key));
                break;
            case Kind::Boolean:
                setBool(key, getBool(key));
                break;
        }
    }
    return writeIniText(tree_, text);
}

bool IniCfg::save()
{
    if (loadFailed_)
        return false;
    std::string text;
    return render(text) && platform::replaceFileOwnerOnly(path_, text);
}

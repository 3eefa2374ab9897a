/*
 * Keeps the settings as a property tree read from an INI file, with one table that gives every key
 * its section, kind and default. Getters take the text from the tree, fall back to the table when
 * it is empty, and only then convert it, so the tree holds plain text throughout. Setters change
 * the tree in memory only; nothing reaches the disk until save(). save() first writes every key's
 * effective value back into the tree, then replaces the file in one step.
 */
#include "host/config/ini_cfg.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <sstream>
#include <strings.h>
#include <unistd.h>

#include <boost/property_tree/ini_parser.hpp>

#include "vorodor/version.hpp"

namespace {

// Tells save() which getter and setter a key goes through, and so how its text is normalised in
// the file.
enum class Kind { String, Integer, Boolean };

// One row of the key table. The default is text, so it takes the same conversion as a value from
// the file.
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

// Indexed by IniCfg::Key; the order is the save order.
constexpr std::array<KeyInfo, 18> kKeys{{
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
}};

// Plain indexing without a range check: a new Key needs its row at the same position in kKeys, or
// every later key reads its neighbour's section and default.
const KeyInfo& info(IniCfg::Key key) { return kKeys[static_cast<std::size_t>(key)]; }

using Path = boost::property_tree::ptree::path_type;
// Keys are looked up one level at a time, so no character of a key is taken as a separator.
Path sectionPath(const KeyInfo& k) { return Path(k.section, '\0'); }
Path keyPath(const KeyInfo& k) { return Path(k.name, '\0'); }

// C atoi: leading blanks, an optional sign, then the leading decimal digits.
int toInt(const std::string& text) { return std::atoi(text.c_str()); }

// Case is ignored, and any text not in the list counts as false. "On" gives true, while "maybe"
// gives false even for cors, whose default is true, because the default replaces empty text only.
bool toBool(const std::string& text)
{
    for (const char* yes : {"true", "1", "on", "yes", "enable"})
        if (strcasecmp(text.c_str(), yes) == 0)
            return true;
    return false;
}

// Replaces the file through a temporary next to it, so a failed write never leaves half a file.
bool writeOwnerOnly(const std::string& path, const std::string& text)
{
    // The temporary sits in the same folder, hence on the same file system, as rename() requires.
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open() counts only when the file is created, so a leftover temporary could
    // have wider permissions. They are narrowed here before any text is written.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    // write() may take only part of the text, so the loop goes on from `done`. An interrupted call
    // is repeated; an error or a write of 0 bytes ends the loop as a failure.
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // The close comes first in the expression so that the descriptor is released even after an
    // earlier failure.
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace

IniCfg::IniCfg(std::string path) : path_(std::move(path))
{
    // Filled in but not read: a folder that cannot be made shows up later, when reading falls back
    // to the defaults or save() returns false. Only the last level of the path is created.
    std::error_code ec;
    const auto folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty())
        std::filesystem::create_directory(folder, ec);
    try {
        boost::property_tree::ini_parser::read_ini(path_, tree_);
    } catch (const boost::property_tree::ptree_error&) {
        tree_.clear();  // missing or broken: every key at its default
    }
}

// The stored text without any default. A missing section, a missing key and an empty value all
// come back as an empty string, which getString() takes as "not set".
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
    // An existing section is changed in place, because put_child() on the section path would
    // replace it along with its other keys.
    auto& node = section ? *section : tree_.put_child(sectionPath(k), {});
    node.put_child(keyPath(k), boost::property_tree::ptree(value));
}

// Setting a key to empty text therefore brings its default back. srvHost has an empty default, so
// it alone can read as empty.
std::string IniCfg::getString(Key key) const
{
    std::string value = raw(key);
    return value.empty() ? info(key).defaultValue : value;
}

// Text without a leading number gives 0, not the default: "8080x" reads as 8080 and "abc" as 0.
int IniCfg::getInt(Key key) const { return toInt(getString(key)); }

bool IniCfg::getBool(Key key) const { return toBool(getString(key)); }

void IniCfg::setString(Key key, const std::string& value) { put(key, value); }

void IniCfg::setInt(Key key, int value) { put(key, std::to_string(value)); }

void IniCfg::setBool(Key key, bool value) { put(key, value ? "true" : "false"); }

bool IniCfg::save()
{
    // Makes the file complete: missing keys appear with their defaults, and numbers and booleans
    // in their normal form, so "YES" is saved as "true". Entries of the tree that are not in the
    // table are left as they were read.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const auto key = static_cast<Key>(i);
        switch (kKeys[i].kind) {
        case Kind::String: setString(key, getString(key)); break;
        case Kind::Integer: setInt(key, getInt(key)); break;
        case Kind::Boolean: setBool(key, getBool(key)); break;
        }
    }
    // The whole text is built in memory first, so a tree that cannot be written as INI fails
    // before the disk is touched.
    std::ostringstream text;
    try {
        boost::property_tree::ini_parser::write_ini(text, tree_);
    } catch (const boost::property_tree::ptree_error&) {
        return false;
    }
    return writeOwnerOnly(path_, text.str());
}

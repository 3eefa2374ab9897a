#include "config/ini_text.hpp"

#include <sstream>

#include <boost/property_tree/ini_parser.hpp>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

bool parseIniText(std::string_view text, boost::property_tree::ptree& tree, std::string& error)
{
    tree.clear();
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        text.remove_prefix(kUtf8Bom.size());
    std::istringstream in{std::string(text)};
    try {
        boost::property_tree::ini_parser::read_ini(in, tree);
    } catch (const boost::property_tree::ini_parser_error& e) {
        tree.clear();
        error = "line " + std::to_string(e.line()) + ": " + e.message();
        return false;
    }
    return true;
}

bool writeIniText(const boost::property_tree::ptree& tree, std::string& text)
{
    std::ostringstream out;
    try {
        boost::property_tree::ini_parser::write_ini(out, tree);
    } catch (const boost::property_tree::ptree_error&) {
        return false;
    }
    text = std::move(out).str();
    // A first key whose name starts with the byte-order mark's bytes would lose them on the next
    // read; an empty first line keeps them.
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        text = "\n" + text;
    return true;
}

#pragma once
// The INI text of the configuration file, read into and written from a property tree.
#include <string>
#include <string_view>

#include <boost/property_tree/ptree.hpp>

// Parses INI text (a UTF-8 byte-order mark at the start is skipped). On a format error `tree` is
// left empty and `error` says which line and why, as "line 3: '=' character not found in line".
bool parseIniText(std::string_view text, boost::property_tree::ptree& tree, std::string& error);

// The INI text of a tree of sections and keys; false when the tree has no INI form.
bool writeIniText(const boost::property_tree::ptree& tree, std::string& text);

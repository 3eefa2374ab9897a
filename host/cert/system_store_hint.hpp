#pragma once
// The system-wide certificate store needs root: the commands only say how to change it.
#include <string>
#include <vector>

namespace cert {

std::vector<std::string> systemStoreAddHint(const std::string& caPemPath);
std::vector<std::string> systemStoreRemoveHint();

}  // namespace cert

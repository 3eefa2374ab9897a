#pragma once
// The 192-byte base message as the reader hands it out: GBK text in fixed fields, NUL-padded.
#include <map>
#include <string>

namespace sim::sdtapi {

// Fills all 192 bytes of `out`. Text that does not fit keeps its first whole characters and leaves room
// for the NUL; text that has no GBK form is left empty. Both are reported on stderr.
void writeBaseMsg(const std::map<std::string, std::string>& fields, unsigned char* out);

}  // namespace sim::sdtapi

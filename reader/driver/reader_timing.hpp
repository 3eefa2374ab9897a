// Waits of the reader drivers.
#pragma once

namespace Dovrel {

// Every read, report get and bulk transfer of a driver waits at most this long.
inline constexpr int kReaderWaitMs = 200;

}  // namespace Dovrel

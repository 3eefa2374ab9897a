#include "reader/transport/hid.hpp"

#include <hidapi.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace Dovrel {

namespace {
// Pause between failed feature-report gets, so a retry loop does not spin.
constexpr auto kFeatureRetryPause = std::chrono::milliseconds(1);
}  // namespace

Hid::~Hid()
{
    close();
}

bool Hid::open(std::intptr_t, int)
{
    return false;
}

void Hid::close()
{
    if (handle_ == nullptr)
        return;
    hid_close(handle_);
    handle_ = nullptr;
}

bool Hid::isOpen() const
{
    return handle_ != nullptr;
}

bool Hid::openById(UsbId id)
{
    close();
    // hidapi reports no code of its own: a device that is found but cannot be opened leaves the errno of
    // opening its node; one that is not found leaves no such errno.
    errno = 0;
    handle_ = hid_open(id.vendor, id.product, nullptr);
    openFailure_ = handle_ != nullptr ? OpenFailure::None : openFailureOfErrno(errno);
    return handle_ != nullptr;
}

int Hid::write(const std::uint8_t* report, std::size_t length)
{
    if (handle_ == nullptr)
        return -1;
    return hid_write(handle_, report, length);
}

int Hid::readTimeout(std::uint8_t* report, std::size_t length, int timeoutMs)
{
    if (handle_ == nullptr)
        return -1;
    return hid_read_timeout(handle_, report, length, timeoutMs);
}

int Hid::sendFeatureReport(const std::uint8_t* report, std::size_t length)
{
    if (handle_ == nullptr)
        return -1;
    return hid_send_feature_report(handle_, report, length);
}

int Hid::getFeatureReport(std::uint8_t* buf, std::size_t length, std::int64_t timeoutMs)
{
    if (handle_ == nullptr)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const std::uint8_t reportId = buf[0];
    for (;;) {
        buf[0] = reportId;
        const int result = hid_get_feature_report(handle_, buf, length);
        if (result >= 0 || timeoutMs == 0)
            return result;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (timeoutMs > 0 && elapsed.count() >= timeoutMs)
            return result;
        std::this_thread::sleep_for(kFeatureRetryPause);
    }
}

}  // namespace Dovrel

#include "idcard/sdt_api.hpp"

#include <spdlog/spdlog.h>

#include "idcard/photo_file.hpp"
#include "idcard/sdt_library.hpp"
#include "platform/app_dirs.hpp"

namespace {

constexpr int kSuccess = 1;
constexpr int kUsbPort = 1001;

std::string makePhotoDir()
{
    const std::string base = platform::localAppDataDir();
    std::string dir = base.empty() ? "Temp" : base + "/Temp";
    if (!platform::makeDirectories(dir))
        spdlog::warn("ID card photo directory {} cannot be created", dir);
    return dir;
}

}  // namespace

SdtApi::SdtApi(std::shared_ptr<const SdtLibrary> library) :
    library_(std::move(library)),
    photoDir_(makePhotoDir())
{
    library_->closeComm();
}

bool SdtApi::open()
{
    return library_->initComm(kUsbPort) == kSuccess;
}

bool SdtApi::close()
{
    baseMsg_.fill(0);
    photo_.clear();
    return library_->closeComm() == kSuccess;
}

bool SdtApi::cardPresent(bool idle)
{
    if (library_->cardOn() == kSuccess)
        return !idle;
    return library_->authenticate() == kSuccess;
}

bool SdtApi::read(Json& reply)
{
    photo_.clear();
    baseMsg_.fill(0);
    const bool ok = library_->readBaseMsgPhoto(baseMsg_.data(), 0, photoDir_.c_str()) == kSuccess;
    if (ok)
        readWholeFile(photoDir_ + "/photo.bmp", photo_);
    putBaseMsgFields(baseMsg_, converter_, reply);
    reply["photo"] = toBase64(photo_);
    return ok;
}

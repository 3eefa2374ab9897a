#include "idcard/sdt_api.hpp"

#include <mutex>
#include <system_error>

#include <spdlog/spdlog.h>

#include "idcard/photo_file.hpp"
#include "idcard/sdt_library.hpp"
#include "platform/app_dirs.hpp"
#include "platform/private_dir.hpp"
#include "platform/whole_file.hpp"

namespace {

constexpr int kSuccess = 1;
constexpr int kUsbPort = 1001;

// The library writes every photo to the same file name: one read at a time in the process, so that
// one connection never takes (or deletes) the photo another connection's read left.
std::mutex photoMutex;

// True when the folder is there for the library to write into, and no other user can look into it.
bool preparePhotoDir(const std::string& dir)
{
    const int error = platform::makePrivateDirectory(dir);
    if (error != 0)
        spdlog::warn("ID card photo folder {} cannot be used: {}", dir, std::system_category().message(error));
    return error == 0;
}

// The photo is the holder's: it leaves the disk as soon as it is read, or when a read failed after
// the library wrote it.
void removePhoto(const std::string& path)
{
    if (const int error = platform::removeFile(path); error != 0)
        spdlog::warn("ID card photo {} cannot be removed: {}", path, std::system_category().message(error));
}

}  // namespace

SdtApi::SdtApi(std::shared_ptr<const SdtLibrary> library) :
    library_(std::move(library)),
    photoDir_(platform::serviceRunDir() + "/idcard")
{
    library_->closeComm();
    preparePhotoDir(photoDir_);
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
    bool ok = false;
    {
        const std::lock_guard lock(photoMutex);
        // Made again if it went since, and never a folder that others may see into.
        if (preparePhotoDir(photoDir_)) {
            const std::string photoFile = photoDir_ + "/photo.bmp";
            ok = library_->readBaseMsgPhoto(baseMsg_.data(), 0, photoDir_.c_str()) == kSuccess;
            if (ok)
                readWholeFile(photoFile, photo_);
            removePhoto(photoFile);
        }
    }
    putBaseMsgFields(baseMsg_, converter_, reply);
    reply["photo"] = toBase64(photo_);
    return ok;
}

/*
 * Loads the vendor library, looks up its five functions once, and forwards calls through the
 * stored pointers. A missing function yields 0, which callers comparing with 1 take as failure, so
 * a machine without the library still runs and answers.
 */
#include "idcard/sdt_library.hpp"

#include <spdlog/spdlog.h>

// The lookups use library_, so it must stay declared before the pointers: members are initialised
// in declaration order.
SdtLibrary::SdtLibrary(const std::string& fileName) :
    library_(fileName),
    initComm_(library_.function<PortFn>("InitComm")),
    closeComm_(library_.function<PlainFn>("CloseComm")),
    cardOn_(library_.function<PlainFn>("CardOn")),
    authenticate_(library_.function<PlainFn>("Authenticate")),
    readBaseMsgPhoto_(library_.function<ReadFn>("ReadBaseMsgPhoto"))
{
    if (!library_.loaded())
        spdlog::warn("ID card library {} not found", fileName);
    else if (!initComm_ || !closeComm_ || !cardOn_ || !authenticate_ || !readBaseMsgPhoto_)
        spdlog::warn("ID card library {} lacks a function", fileName);
}

std::shared_ptr<const SdtLibrary> SdtLibrary::shared()
{
    // A function-local static is initialised once even when several threads arrive together; later
    // calls share the same object.
    static const auto library = std::make_shared<const SdtLibrary>(platform::systemLibraryName({"libsdtapi.so", "SDTAPI.DLL"}));
    return library;
}

int SdtLibrary::initComm(int port) const
{
    return initComm_ ? initComm_(port) : 0;
}

int SdtLibrary::closeComm() const
{
    return closeComm_ ? closeComm_() : 0;
}

int SdtLibrary::cardOn() const
{
    return cardOn_ ? cardOn_() : 0;
}

int SdtLibrary::authenticate() const
{
    return authenticate_ ? authenticate_() : 0;
}

int SdtLibrary::readBaseMsgPhoto(std::uint8_t* baseMsg, int reserved, const char* photoDir) const
{
    return readBaseMsgPhoto_ ? readBaseMsgPhoto_(baseMsg, reserved, photoDir) : 0;
}

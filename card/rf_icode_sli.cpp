/*
 * Passes each ICODE SLI command to a short-lived command object built on the ISO 15693 frame of
 * the attached reader. Every method wraps its call in a lambda and gives it to forward, which
 * prepares the reader, builds the object and returns the command's status byte unchanged. The only
 * state held here is the shared ISO 15693 layer, so preparation is repeated for each command.
 */
#include "card/rf_icode_sli.hpp"

#include "card/icode_sli.hpp"

template <class Operation>
std::uint8_t RfIcodeSli::forward(Operation operation)
{
    // The command object lives only as long as the family's frame it builds in: a new driver brings
    // a new one.
    Dovrel::IIso15693* frames = iso15693_->prepare();
    // Covers both a failed protocol switch and a reader family without ISO 15693; the operation is
    // then not run, and output arguments stay as the caller left them.
    if (frames == nullptr)
        return Dovrel::iso15693::kNotAvailable;
    Dovrel::IIcodeSli commands(*frames);
    // The operation must finish with the object before returning, since the object is destroyed
    // right after.
    return operation(commands);
}

std::uint8_t RfIcodeSli::setEas()
{
    return forward([](Dovrel::IIcodeSli& c) { return c.setEas(); });
}

std::uint8_t RfIcodeSli::resetEas()
{
    return forward([](Dovrel::IIcodeSli& c) { return c.resetEas(); });
}

std::uint8_t RfIcodeSli::lockEas()
{
    return forward([](Dovrel::IIcodeSli& c) { return c.lockEas(); });
}

std::uint8_t RfIcodeSli::easAlarm(Dovrel::IBuffer& out)
{
    // Capturing by reference is sound because forward runs the lambda before it returns and does
    // not store it.
    return forward([&](Dovrel::IIcodeSli& c) { return c.easAlarm(out); });
}

std::uint8_t RfIcodeSli::protectEasAfi(std::uint8_t type)
{
    return forward([&](Dovrel::IIcodeSli& c) { return c.protectEasAfi(type); });
}

std::uint8_t RfIcodeSli::setPassword(const Dovrel::SliPassword& password, std::uint8_t id)
{
    return forward([&](Dovrel::IIcodeSli& c) { return c.setPassword(password, id); });
}

std::uint8_t RfIcodeSli::writePassword(const Dovrel::SliPassword& password, std::uint8_t id)
{
    return forward([&](Dovrel::IIcodeSli& c) { return c.writePassword(password, id); });
}

std::uint8_t RfIcodeSli::lockPassword(std::uint8_t id)
{
    return forward([&](Dovrel::IIcodeSli& c) { return c.lockPassword(id); });
}

std::uint8_t RfIcodeSli::commandB9(const Dovrel::SliPassword& password)
{
    return forward([&](Dovrel::IIcodeSli& c) { return c.commandB9(password); });
}

std::uint8_t RfIcodeSli::commandBC(const Dovrel::Iso15693Uid& uid)
{
    return forward([&](Dovrel::IIcodeSli& c) { return c.commandBC(uid); });
}

std::uint8_t RfIcodeSli::commandD5(std::uint8_t address, const std::uint8_t* data, std::uint32_t length)
{
    return forward([&](Dovrel::IIcodeSli& c) { return c.commandD5(address, data, length); });
}

// The address is an output, filled through the captured reference; writeAuthStart takes its
// address as an input.
std::uint8_t RfIcodeSli::readAuthStart(std::uint8_t& address)
{
    return forward([&](Dovrel::IIcodeSli& c) { return c.readAuthStart(address); });
}

std::uint8_t RfIcodeSli::writeAuthStart(std::uint8_t address)
{
    return forward([&](Dovrel::IIcodeSli& c) { return c.writeAuthStart(address); });
}

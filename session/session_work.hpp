#pragma once
// One per WebSocket connection: checks each message's envelope, applies the login gate, routes the
// command by its code to the group that owns it, and sends the reply.
#include <memory>
#include <string>
#include <string_view>

#include "protocol/envelope.hpp"

class Channel;
class IniCfg;
class RfWork;
class SdtApiWork;
class UdpWork;

class SessionWork {
public:
    // `peer` names the connection's far end in the log.
    SessionWork(std::shared_ptr<const IniCfg> cfg, std::shared_ptr<Channel> channel, std::string peer = {});
    virtual ~SessionWork();
    SessionWork(const SessionWork&) = delete;
    SessionWork& operator=(const SessionWork&) = delete;

    // After this many wrong logins the connection is closed, so no page can try passwords at speed.
    static constexpr int kLoginAttempts = 5;

    // Handles one frame; false means the connection must be closed (protocol violation, failed send,
    // or the last wrong login allowed).
    bool dispatch(std::string_view text, bool isText);

    bool loggedIn() const { return loggedIn_; }

    // Used by the routing table.
    int login(const Json& request, Json& reply);
    RfWork& rf() { return *rf_; }
    UdpWork& udp() { return *udp_; }
    SdtApiWork& sdtApi() { return *sdtApi_; }

private:
    // Log the reason at INFO (with the size of the frame when `bytes` is given) and answer false: the
    // caller closes the connection.
    bool closing(const char* reason, std::size_t bytes = 0) const;
    // The same for a request refused over a field: the last field check that failed names it. A
    // negative code: the envelope's own fields.
    bool closingForField(GCODE code) const;

    std::shared_ptr<const IniCfg> cfg_;
    std::shared_ptr<Channel> channel_;
    std::string peer_;
    bool loggedIn_ = false;
    int failedLogins_ = 0;
    std::unique_ptr<RfWork> rf_;
    std::unique_ptr<UdpWork> udp_;
    std::unique_ptr<SdtApiWork> sdtApi_;
    Json request_;
    Json reply_;
    std::string sendBuffer_;  // reused for every reply of this session
};

#pragma once
// The configuration file: loaded once at start-up, read through typed getters with built-in
// defaults, changed only during start-up, and written back whole with every key present.
#include <string>
#include <string_view>

#include <boost/property_tree/ptree.hpp>

class IniCfg {
public:
    // Every key the service knows, in the order the save walks them.
    // clang-format off
    enum class Key {
        SrvHost, Host, Port, WorkerNum, MaxConnect, SslCipherSuite, CrtFile, KeyFile, CaFile, TlsEnable, Cors,
        User, Pass,
        AccessLog, Level, Fsync, Stdout, RemainDays,
        AllowOrigins,
    };
    // clang-format on

    // Every key at its default until `load`; the path is kept for loading and saving.
    explicit IniCfg(std::string path) :
        path_(std::move(path))
    {
    }

    // Creates the file's folder when missing and reads the file. A missing file leaves every key at
    // its default (the first save creates it). A file that exists but cannot be read or parsed gives
    // false and `error` names the file and the reason (and the line); the keys stay at their defaults
    // and the file must then not be saved over.
    bool load(std::string& error);
    // The same for INI text instead of the file; `error` names the line.
    bool loadText(std::string_view text, std::string& error);

    std::string srvHost() const { return getString(Key::SrvHost); }
    std::string host() const { return getString(Key::Host); }
    int port() const { return getInt(Key::Port); }
    int workerNum() const { return getInt(Key::WorkerNum); }
    int maxConnect() const { return getInt(Key::MaxConnect); }
    std::string sslCipherSuite() const { return getString(Key::SslCipherSuite); }
    std::string crtFile() const { return getString(Key::CrtFile); }
    std::string keyFile() const { return getString(Key::KeyFile); }
    std::string caFile() const { return getString(Key::CaFile); }
    bool tlsEnable() const { return getBool(Key::TlsEnable); }
    bool cors() const { return getBool(Key::Cors); }
    std::string user() const { return getString(Key::User); }
    std::string pass() const { return getString(Key::Pass); }
    bool accessLog() const { return getBool(Key::AccessLog); }
    std::string level() const { return getString(Key::Level); }
    bool fsync() const { return getBool(Key::Fsync); }
    bool stdoutLog() const { return getBool(Key::Stdout); }
    int remainDays() const { return getInt(Key::RemainDays); }
    // Page origins allowed to open a WebSocket and to get CORS answers, separated by blanks or
    // commas; empty allows every origin.
    std::string allowOrigins() const { return getString(Key::AllowOrigins); }

    void setPort(int value) { setInt(Key::Port, value); }
    void setTlsEnable(bool value) { setBool(Key::TlsEnable, value); }
    void setMaxConnect(int value) { setInt(Key::MaxConnect, value); }
    void setStdoutLog(bool value) { setBool(Key::Stdout, value); }

    // Stores every key with its effective value and writes the file (owner-only, since it holds the
    // password). A failed write leaves the service on its in-memory values; the result says whether
    // the file was written. After a failed load nothing is written.
    bool save();
    // Stores every key with its effective value and gives the text `save` writes; false when the
    // keys have no INI form (a section name used as a key outside every section).
    bool render(std::string& text);

    const std::string& path() const { return path_; }

    std::string getString(Key key) const;
    int getInt(Key key) const;
    bool getBool(Key key) const;
    void setString(Key key, const std::string& value);
    void setInt(Key key, int value);
    void setBool(Key key, bool value);

private:
    std::string raw(Key key) const;
    void put(Key key, const std::string& value);

    std::string path_;
    boost::property_tree::ptree tree_;
    bool loadFailed_ = false;
};

#pragma once
// The configuration file: loaded once at start-up, read through typed getters with built-in
// defaults, changed only during start-up, and written back whole with every key present.
#include <string>

#include <boost/property_tree/ptree.hpp>

class IniCfg {
public:
    // Every key the service knows, in the order the save walks them.
    enum class Key {
        SrvHost, Host, Port, WorkerNum, MaxConnect, SslCipherSuite, CrtFile, KeyFile, CaFile, TlsEnable, Cors,
        User, Pass,
        AccessLog, Level, Fsync, Stdout, RemainDays,
    };

    // Creates the file's folder when missing and loads the file; a missing, unreadable or broken
    // file leaves every key at its default. The path is kept for saving.
    explicit IniCfg(std::string path);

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

    void setPort(int value) { setInt(Key::Port, value); }
    void setTlsEnable(bool value) { setBool(Key::TlsEnable, value); }
    void setMaxConnect(int value) { setInt(Key::MaxConnect, value); }
    void setStdoutLog(bool value) { setBool(Key::Stdout, value); }

    // Stores every key with its effective value and writes the file (owner-only, since it holds the
    // password). A failed write leaves the service on its in-memory values; the result says whether
    // the file was written.
    bool save();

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
};

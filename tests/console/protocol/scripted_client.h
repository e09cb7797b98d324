// A client on 127.0.0.1 (or another loopback address of 127.0.0.0/8, as load
// tests spread their clients) that a test scripts line by line against the console:
// it speaks the protocol with its own scrambler, written from the keystream
// formula and not from the program's code, records every line it receives in
// plain text, and can send anything at all.
#pragma once

#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/built_in_keys.h"
#include "tests/client/scripted_console.h"

namespace orlo::console::test {

// How long a wait for something that must come may last: long, as a loaded machine can
// be slow, and spent only when the test fails.
constexpr int kPatience = 60000;

// Runs the event loop until `done` holds or the time runs out; whether it holds.
inline bool WaitFor(const std::function<bool()>& done, int limit_ms = kPatience) {
    return orlo::test::WaitFor(done, limit_ms);
}

// Byte i of an n-byte text under the m-byte key K is XORed with
// (n + K[i mod m] + m + i + 1) mod 256.
inline std::string ScrambleBytes(std::string text, const std::string& key) {
    const std::size_t n = text.size();
    const std::size_t m = key.size();
    for (std::size_t i = 0; i < n; ++i)
        text[i] =
            static_cast<char>(static_cast<unsigned char>(text[i]) ^
                              ((n + static_cast<unsigned char>(key[i % m]) + m + i + 1) & 0xFF));
    return text;
}

inline std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char byte : bytes) {
        hex += digits[static_cast<unsigned char>(byte) >> 4];
        hex += digits[static_cast<unsigned char>(byte) & 0x0F];
    }
    return hex;
}

inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// 127.0.0.n, n from 1 to 2^24 - 2: a source address of its own for each client of a
// load test.
inline QHostAddress LoopbackAddress(std::uint32_t n) {
    return QHostAddress(0x7F000000u + n);
}

class ScriptedClient {
  public:
    // Connects to the console on 127.0.0.1 from `source` (a loopback address).
    explicit ScriptedClient(std::uint16_t port, const QHostAddress& source = LoopbackAddress(1)) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { Read(); });
        socket_.bind(source);
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }

    // Connected and holding the console's session key.
    bool WaitForKey(int limit_ms = kPatience) {
        return WaitFor([&] { return !lines.empty(); }, limit_ms) &&
               lines.front().rfind("XHKEY ", 0) == 0;
    }
    // The console's key taken, and a key of its own sent, as a client does.
    bool Handshake(const std::string& own_key = "5EC0FFEE") {
        if (!WaitForKey()) return false;
        Send("XHKEY", own_key);
        send_key = own_key;
        return true;
    }

    void Send(const std::string& command, const std::string& argument = "") {
        SendRaw(ToHex(ScrambleBytes(command + " " + argument, send_key)) + "\r\n");
    }
    void SendRaw(const std::string& bytes) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket_.flush();
    }
    void Close() { socket_.abort(); }
    bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // Closed (or refused), not merely still connecting.
    bool Ended() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    bool WaitForClose(int limit_ms = kPatience) {
        return WaitFor([&] { return Ended(); }, limit_ms);
    }
    // Waits until `count` lines came in all.
    bool WaitForLines(std::size_t count, int limit_ms = kPatience) {
        return WaitFor([&] { return lines.size() >= count; }, limit_ms);
    }
    // The lines received after the first `from`, commands only.
    std::vector<std::string> Commands(std::size_t from = 0) const {
        std::vector<std::string> commands;
        for (std::size_t i = from; i < lines.size(); ++i)
            commands.push_back(lines[i].substr(0, lines[i].find(' ')));
        return commands;
    }

    std::vector<std::string> lines;  // "COMMAND argument" (no blank when empty)
    std::string send_key{common::kDefaultInitialProtocolKey};
    std::string receive_key{common::kDefaultInitialProtocolKey};

  private:
    void Read() {
        buffer_ += socket_.readAll().toStdString();
        for (std::size_t end; (end = buffer_.find("\r\n")) != std::string::npos;) {
            std::string text = ScrambleBytes(FromHex(buffer_.substr(0, end)), receive_key);
            buffer_.erase(0, end + 2);
            if (!text.empty() && text.back() == ' ') text.pop_back();
            if (text.rfind("XHKEY ", 0) == 0) receive_key = text.substr(6);
            lines.push_back(text);
        }
    }

    QTcpSocket socket_;
    std::string buffer_;
};

}  // namespace orlo::console::test

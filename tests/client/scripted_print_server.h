// A print server on 127.0.0.1 that a test scripts request by request from its
// own thread: it takes one connection at a time, reads each HTTP request with
// its IPP body and sends the response the script makes. Every wait is bounded
// (kWaitMs); a wait that runs out ends the connection as a peer's end would.
#pragma once

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orlo::test {

class ScriptedPrintServer {
  public:
    static constexpr int kWaitMs = 20000;

    ScriptedPrintServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ScriptedPrintServer() {
        CloseConnection();
        for (int held : held_) close(held);
        close(listener_);
    }
    ScriptedPrintServer(const ScriptedPrintServer&) = delete;
    ScriptedPrintServer& operator=(const ScriptedPrintServer&) = delete;

    std::uint16_t Port() const { return port_; }

    // Takes the next connection; the one before stays open, unanswered, until
    // the server goes. False when none came.
    bool Accept() {
        if (connection_ >= 0) held_.push_back(connection_);
        connection_ = -1;
        if (!Readable(listener_)) return false;
        connection_ = accept(listener_, nullptr, nullptr);
        buffer_.clear();
        return connection_ >= 0;
    }
    void CloseConnection() {
        if (connection_ >= 0) close(connection_);
        connection_ = -1;
    }

    // The HTTP head of the next request, without its body; empty at the
    // connection's end. A "100-continue" expectation is answered.
    std::string NextHead() {
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!Fill()) return "";
        std::string head = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("expect: 100-continue") != std::string::npos)
            Write("HTTP/1.1 100 Continue\r\n\r\n");
        const std::size_t field = lower.find("content-length:");
        body_length_ = field == std::string::npos ? 0 : std::stoul(lower.substr(field + 15));
        return head;
    }

    // The IPP request of the next HTTP request (ippDelete it); null at the
    // connection's end.
    ipp_t* NextRequest() {
        if (NextHead().empty()) return nullptr;
        while (buffer_.size() < body_length_)
            if (!Fill()) return nullptr;
        Reader reader{buffer_.substr(0, body_length_)};
        buffer_.erase(0, body_length_);
        ipp_t* request = ippNew();
        if (ippReadIO(&reader, &Reader::Read, 1, nullptr, request) != IPP_STATE_DATA) {
            ippDelete(request);
            return nullptr;
        }
        return request;
    }

    // Sends `response` (and deletes it) as the answer to the latest request.
    void Answer(ipp_t* response) {
        std::string body;
        ippWriteIO(&body, &AppendTo, 1, nullptr, response);
        ippDelete(response);
        Write("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    // An OK response to `request` (same request id, its charset and language).
    static ipp_t* OkResponse(ipp_t* request) {
        ipp_t* response = ippNewResponse(request);
        ippSetStatusCode(response, IPP_STATUS_OK);
        return response;
    }

  private:
    struct Reader {
        std::string bytes;
        std::size_t at = 0;
        static ssize_t Read(void* context, ipp_uchar_t* buffer, size_t wanted) {
            auto* self = static_cast<Reader*>(context);
            const std::size_t count = std::min(wanted, self->bytes.size() - self->at);
            std::memcpy(buffer, self->bytes.data() + self->at, count);
            self->at += count;
            return static_cast<ssize_t>(count);
        }
    };
    static ssize_t AppendTo(void* context, ipp_uchar_t* buffer, size_t count) {
        static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), count);
        return static_cast<ssize_t>(count);
    }

    static bool Readable(int fd) {
        pollfd wait{fd, POLLIN, 0};
        return poll(&wait, 1, kWaitMs) == 1;
    }
    bool Fill() {
        if (connection_ < 0 || !Readable(connection_)) return false;
        char chunk[4096];
        const ssize_t got = read(connection_, chunk, sizeof chunk);
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    void Write(const std::string& bytes) {
        std::size_t sent = 0;
        while (connection_ >= 0 && sent < bytes.size()) {
            const ssize_t wrote =
                send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return;
            sent += static_cast<std::size_t>(wrote);
        }
    }

    int listener_ = -1;
    int connection_ = -1;
    std::vector<int> held_;
    std::uint16_t port_ = 0;
    std::string buffer_;
    std::size_t body_length_ = 0;
};

}  // namespace orlo::test

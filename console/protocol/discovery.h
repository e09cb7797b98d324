// Discovery: the datagrams through which clients find the console. "*" is
// answered by a broadcast of "#" and the console's addresses, "&" by "@" to
// its sender, "?" followed by addresses (one a line, ended by CR LF) by "@"
// to each of them. Rule: "@" goes only to addresses in the console's own IPv4
// subnets (loopback included), at most 16 per datagram, so that nobody can
// make the console send to strangers. Answers go to the discovery port.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/protocol_line.h"

class QUdpSocket;

namespace orlo::console {

inline constexpr int kMaxDiscoveryAnswers = 16;

using Subnet = std::pair<QHostAddress, int>;  // network address and prefix length

// The IPv4 subnets of the interfaces that are up, loopback included.
std::vector<Subnet> OwnIPv4Subnets();

struct DiscoveryAnswer {
    QHostAddress address;
    QByteArray payload;
};

// The answers to one datagram from `sender`: `local_addresses` is the text
// of the console's addresses (each followed by CR LF), `broadcast` the
// address "*" is answered to.
std::vector<DiscoveryAnswer> AnswerDiscovery(const QByteArray& datagram, const QHostAddress& sender,
                                             const std::vector<Subnet>& own_subnets,
                                             const std::string& local_addresses,
                                             const QHostAddress& broadcast);

struct DiscoveryOptions {
    QHostAddress listen_address{QHostAddress::AnyIPv4};
    std::uint16_t listen_port = common::kProtocolPort;
    std::uint16_t answer_port = common::kProtocolPort;
    QHostAddress broadcast_address{QHostAddress::Broadcast};
    // The subnets "@" may go to; none given: OwnIPv4Subnets at each datagram.
    std::vector<Subnet> subnets;
};

// The discovery service on the main event loop.
class DiscoveryService : public QObject {
  public:
    explicit DiscoveryService(DiscoveryOptions options, QObject* parent = nullptr);

    // Binds the socket; false (and an entry in the log) when that fails.
    bool Start();
    void Stop();
    std::uint16_t Port() const;

  private:
    void udpUDPRead();

    DiscoveryOptions options_;
    QUdpSocket* udp_;
};

}  // namespace orlo::console

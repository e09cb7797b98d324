/*
 * Answers the UDP datagrams by which clients look for the console. The socket's readyRead calls
 * udpUDPRead, which drains the socket and passes each datagram with the current subnets to
 * AnswerDiscovery; that function only computes the answers and touches no socket, and udpUDPRead
 * sends what it returns to the answer port. Start must bind the socket before anything can arrive.
 */
#include "console/protocol/discovery.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <string_view>

#include "common/system_names.h"
#include "common/text_helpers.h"
#include "platform/os/log_file.h"

namespace orlo::console {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
const QByteArray kHere = "@";

bool InOwnSubnet(const QHostAddress& address, const std::vector<Subnet>& subnets) {
    for (const Subnet& subnet : subnets)
        if (address.isInSubnet(subnet)) return true;
    return false;
}

// The "?" datagram's addresses: the lines after the first, trimmed, up to an
// empty one.
std::vector<std::string> ListedAddresses(std::string_view text) {
    std::vector<std::string> lines;
    while (true) {
        const std::size_t end = text.find(kLineEnd);
        // The last piece has no line end: there end is npos and substr takes all that is left, so
        // lines gets at least one entry and front() below is valid. "?\r\nA\r\n" gives "?", "A"
        // and an empty line, which ends the list.
        lines.push_back(common::TrimBlanks(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + kLineEnd.size());
    }
    // The answers "#" and "@" end here without a reply when they reach a console, so consoles on
    // one port do not answer each other endlessly.
    if (lines.front() != "?") return {};
    std::vector<std::string> addresses;
    for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i)
        addresses.push_back(lines[i]);
    return addresses;
}

}  // namespace

std::vector<Subnet> OwnIPv4Subnets() {
    std::vector<Subnet> subnets;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            // This is the interface's own address, not the network's; isInSubnet compares only the
            // prefix bits, so the host part does not matter.
            subnets.emplace_back(entry.ip(), entry.prefixLength());
        }
    }
    return subnets;
}

std::vector<DiscoveryAnswer> AnswerDiscovery(const QByteArray& datagram, const QHostAddress& sender,
                                             const std::vector<Subnet>& own_subnets,
                                             const std::string& local_addresses,
                                             const QHostAddress& broadcast) {
    if (datagram == "*")
        return {{broadcast, QByteArray("#\r\n") + QByteArray::fromStdString(local_addresses)}};
    if (datagram == "&") return {{sender, kHere}};
    std::vector<DiscoveryAnswer> answers;
    for (const std::string& listed : ListedAddresses(datagram.toStdString())) {
        // The limit counts accepted addresses, so skipped lines use none of the 16 places.
        if (answers.size() == kMaxDiscoveryAnswers) break;
        const QHostAddress address(QString::fromStdString(listed));
        // Text that is no address gives a null QHostAddress of unknown protocol, so host names
        // drop out here without a lookup, as IPv6 addresses do.
        if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
        if (InOwnSubnet(address, own_subnets)) answers.push_back({address, kHere});
    }
    return answers;
}

DiscoveryService::DiscoveryService(DiscoveryOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), udp_(new QUdpSocket(this)) {
    connect(udp_, &QUdpSocket::readyRead, this, &DiscoveryService::udpUDPRead);
}

bool DiscoveryService::Start() {
    if (udp_->bind(options_.listen_address, options_.listen_port,
                   QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return true;
    platform::WriteLog("Discovery service: " + udp_->errorString().toStdString(),
                       platform::kLogLimit);
    return false;
}

void DiscoveryService::Stop() {
    udp_->close();
}

std::uint16_t DiscoveryService::Port() const {
    return udp_->localPort();
}

void DiscoveryService::udpUDPRead() {
    // Qt emits readyRead again only after a pending datagram has been read, so the loop empties
    // the queue.
    while (udp_->hasPendingDatagrams()) {
        // 64 KiB is more than a UDP payload can hold, so no datagram is cut.
        const QNetworkDatagram datagram = udp_->receiveDatagram(64 * 1024);
        if (!datagram.isValid()) continue;
        const std::vector<Subnet> subnets =
            options_.subnets.empty() ? OwnIPv4Subnets() : options_.subnets;
        for (const DiscoveryAnswer& answer :
             AnswerDiscovery(datagram.data(), datagram.senderAddress(), subnets,
                             common::GetLocalAddressList(), options_.broadcast_address)) {
            // A failed send is skipped, as a lost datagram would be.
            udp_->writeDatagram(answer.payload, answer.address, options_.answer_port);
        }
    }
}

}  // namespace orlo::console

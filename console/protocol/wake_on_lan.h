// Wake-on-LAN: the magic packet (six bytes 0xFF, then the hardware address 16
// times) sent as one UDP datagram from an ephemeral port to the broadcast
// address, port 9 unless a test gives another target.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <cstdint>

#include "console/protocol/mac_address.h"

namespace orlo::console {

struct tcomputer;

struct WakeTarget {
    QHostAddress address{QHostAddress::Broadcast};
    std::uint16_t port = 9;
};

// The packet for 1 to 8 address bytes; empty for any other count.
QByteArray MagicPacket(const std::uint8_t* bytes, std::size_t count);

// True when the whole packet was sent; false for a count outside 1 to 8 and
// on any failure.
bool SendMagicPacket(const std::uint8_t* bytes, std::size_t count, const WakeTarget& target = {});

// Sends the packet to the computer's stored MAC address; nothing when that
// text does not parse.
bool WakeComputer(const tcomputer& computer, const WakeTarget& target = {});

}  // namespace orlo::console

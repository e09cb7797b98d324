/*
 * Builds a Wake-on-LAN packet and sends it as one datagram. WakeComputer parses the stored text,
 * SendMagicPacket asks MagicPacket for the bytes, and a zero count or an empty packet ends the
 * chain with false before a socket is opened.
 */
#include "console/protocol/wake_on_lan.h"

#include <QUdpSocket>

#include "console/sessions/computer.h"

namespace orlo::console {
namespace {

constexpr int kAddressRepeats = 16;

}  // namespace

QByteArray MagicPacket(const std::uint8_t* bytes, std::size_t count) {
    if (count < 1 || count > kMaxMacBytes) return {};
    QByteArray packet(6, static_cast<char>(0xFF));
    const QByteArray address(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
    // A 6-byte address gives 6 + 16 * 6 = 102 bytes.
    for (int i = 0; i < kAddressRepeats; ++i) packet += address;
    return packet;
}

bool SendMagicPacket(const std::uint8_t* bytes, std::size_t count, const WakeTarget& target) {
    const QByteArray packet = MagicPacket(bytes, count);
    if (packet.isEmpty()) return false;
    // Unbound: the kernel picks the port; Qt's UDP sockets may broadcast.
    QUdpSocket socket;
    // A failed send returns -1, which matches no packet size. True says nothing about arrival, as
    // UDP has no acknowledgement.
    return socket.writeDatagram(packet, target.address, target.port) == packet.size();
}

bool WakeComputer(const tcomputer& computer, const WakeTarget& target) {
    MacBytes bytes{};
    const std::size_t count = ParseMacAddress(computer.mac_address, bytes);
    return count > 0 && SendMagicPacket(bytes.data(), count, target);
}

}  // namespace orlo::console

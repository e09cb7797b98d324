// Hardware addresses of the clients: looked up in the kernel's ARP table by
// the peer's IPv4 address, written as "00-1A-2B-3C-4D-5E", and read back from
// such a text for wake-on-LAN. At most 8 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orlo::console {

inline constexpr char kArpTablePath[] = "/proc/net/arp";
inline constexpr std::size_t kMaxMacBytes = 8;

using MacBytes = std::array<std::uint8_t, kMaxMacBytes>;

// The hardware address of the first complete row of the table (in the form of
// /proc/net/arp) for that dotted IPv4 address, as MacToText writes it; empty
// when there is none or the table cannot be read. Incomplete rows (no
// completed flag, or an address of zeros) are skipped.
std::string LookUpMacAddress(std::string_view ipv4, const std::string& arp_table = kArpTablePath);

// The bytes as two uppercase hex digits each, joined by "-".
std::string MacToText(const std::uint8_t* bytes, std::size_t count);

// The bytes of a text of hex pairs, each pair after the first following one
// of the separators , - . : ; (one trailing separator allowed); the number of
// bytes read into `bytes` (cleared first), 0 for anything else: a pair that is
// no hex number, pairs without separators, a pair cut short, or more than 8.
std::size_t ParseMacAddress(std::string_view text, MacBytes& bytes);

}  // namespace orlo::console

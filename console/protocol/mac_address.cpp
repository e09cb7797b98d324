/*
 * Finds a peer's hardware address in the ARP table text and converts such addresses between text
 * and bytes. LookUpMacAddress sends a matching row's address through ParseMacAddress and
 * MacToText, so whatever notation the table uses, the result has one form and can be compared as
 * text.
 */
#include "console/protocol/mac_address.h"

#include <fstream>
#include <sstream>

#include "common/hex_text.h"
#include "common/text_helpers.h"

namespace orlo::console {
namespace {

constexpr unsigned kArpComplete = 0x2;  // ATF_COM
constexpr std::string_view kSeparators = ",-.:;";

}  // namespace

std::string LookUpMacAddress(std::string_view ipv4, const std::string& arp_table) {
    std::ifstream table(arp_table);
    std::string row;
    std::getline(table, row);  // the heading
    while (std::getline(table, row)) {
        // IP address, HW type, Flags, HW address, Mask, Device
        std::istringstream fields(row);
        std::string address, type, flags, hardware;
        if (!(fields >> address >> type >> flags >> hardware) || address != ipv4) continue;
        unsigned flag_bits = 0;
        try {
            // Base 16 accepts the "0x" prefix the table writes; a field that is no number throws
            // and skips the row.
            flag_bits = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
        } catch (const std::exception&) {
            continue;
        }
        MacBytes bytes{};
        const std::size_t count = ParseMacAddress(hardware, bytes);
        bool zeros = true;
        for (std::size_t i = 0; i < count; ++i) zeros = zeros && bytes[i] == 0;
        // The search goes on after an unusable row, as a later one may hold the same address on
        // another device.
        if ((flag_bits & kArpComplete) == 0 || count == 0 || zeros) continue;
        return MacToText(bytes.data(), count);
    }
    return {};
}

std::string MacToText(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += '-';
        text += common::ByteToHex(bytes[i]);
    }
    return text;
}

std::size_t ParseMacAddress(std::string_view text, MacBytes& bytes) {
    const auto invalid = [&bytes] {
        bytes.fill(0);
        return std::size_t{0};
    };
    bytes.fill(0);
    const std::string trimmed = common::TrimBlanks(text);
    const std::size_t length = trimmed.size();
    std::size_t position = 0;  // 0-based: the next pair starts here
    std::size_t count = 0;
    // Each round takes a pair and one separator. "00-1A-" ends with position 6 of 6 and count 2;
    // "00-1" stops at 3 of 4 and "001A" at 2 of 4, and text left over makes the whole invalid.
    while (position + 1 < length) {
        if (count == kMaxMacBytes) return invalid();
        try {
            bytes[count] = common::HexToByte(std::string_view(trimmed).substr(position, 2));
        } catch (const std::exception&) {
            return invalid();
        }
        ++count;
        position += 2;
        if (position >= length) break;
        if (kSeparators.find(trimmed[position]) == std::string_view::npos) break;
        ++position;
    }
    return position < length ? invalid() : count;
}

}  // namespace orlo::console

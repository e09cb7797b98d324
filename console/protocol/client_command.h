// What a client's line asks of the console, as a pure function from the
// decoded line to a command or a refusal (with its reason). Checks kept here:
// (1) a computer name is 1 to 15 bytes, none of them a control byte (the
//     computer's name is the key of its rows, at most 15 characters wide);
// (2) a page count is a decimal number of 1 to common::kMaxPagesPerLine;
// (3) a new receive key is not empty.
#pragma once

#include <cstdint>
#include <string>

#include "common/protocol_line.h"

namespace orlo::console {

inline constexpr std::size_t kMaxComputerNameLength = 15;
using common::kMaxPagesPerLine;

enum class ClientCommandKind : std::uint8_t {
    kKey,           // "XHKEY": text is the peer's new send key
    kName,          // "NAME": text is the computer's name
    kLoginRequest,  // "LOGINREQ"
    kLogout,        // "LOGOUT"
    kPagesMono,     // "PRINTPAGESMONO": pages
    kPagesColor,    // "PRINTPAGESCOLOR": pages
    kIgnored,       // "ECHO", "MESSAGE": nothing to do
    kRefused,       // text is the reason
};

struct ClientCommand {
    ClientCommandKind kind = ClientCommandKind::kIgnored;
    std::string text;
    std::int32_t pages = 0;
};

ClientCommand ParseClientCommand(const common::ProtocolLine& line);

// Whether a received line (CR removed) is hex text of even length, as every
// line of a peer speaking the protocol is.
bool IsHexLine(std::string_view received);

}  // namespace orlo::console

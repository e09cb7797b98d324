/*
 * Turns one decoded protocol line into a command or a refusal, without keeping state or touching a
 * connection. ParseClientCommand matches the command word exactly, case included, checks its
 * argument and hands page counts to Pages; whatever it cannot accept goes through Refused, whose
 * text says why. IsHexLine is a separate test on the text as received, before decoding.
 */
#include "console/protocol/client_command.h"

#include <algorithm>
#include <cctype>

namespace orlo::console {
namespace {

ClientCommand Refused(std::string reason) {
    return {ClientCommandKind::kRefused, std::move(reason), 0};
}

bool IsControl(char byte) {
    // A plain char may be signed, so a byte from 0x80 up would be negative and count as below
    // 0x20; the cast keeps UTF-8 names acceptable.
    const auto code = static_cast<unsigned char>(byte);
    return code < 0x20 || code == 0x7F;
}

ClientCommand Pages(ClientCommandKind kind, const std::string& argument) {
    // Five digits at most keep stoi within 32 bits: "00012" is read as 12, while "000012", "-3"
    // and an empty text become 0 and are refused below.
    const bool digits = !argument.empty() && argument.size() <= 5 &&
                        std::all_of(argument.begin(), argument.end(), [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c)) != 0;
                        });
    const std::int32_t pages = digits ? std::stoi(argument) : 0;
    if (pages < 1 || pages > kMaxPagesPerLine)
        return Refused("page count is not a number of 1 to " + std::to_string(kMaxPagesPerLine));
    return {kind, {}, pages};
}

}  // namespace

bool IsHexLine(std::string_view received) {
    // An empty line has even length and no wrong digit, so it counts as hex.
    return received.size() % 2 == 0 && std::all_of(received.begin(), received.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

ClientCommand ParseClientCommand(const common::ProtocolLine& line) {
    const std::string& command = line.command;
    const std::string& argument = line.argument;
    if (command == "XHKEY") {
        if (argument.empty()) return Refused("empty key");
        return {ClientCommandKind::kKey, argument, 0};
    }
    if (command == "NAME") {
        if (argument.empty()) return Refused("empty computer name");
        if (argument.size() > kMaxComputerNameLength)
            return Refused("computer name longer than " + std::to_string(kMaxComputerNameLength) +
                           " characters");
        if (std::any_of(argument.begin(), argument.end(), IsControl))
            return Refused("control character in the computer name");
        return {ClientCommandKind::kName, argument, 0};
    }
    if (command == "LOGINREQ") return {ClientCommandKind::kLoginRequest, {}, 0};
    if (command == "LOGOUT") return {ClientCommandKind::kLogout, {}, 0};
    if (command == "PRINTPAGESMONO") return Pages(ClientCommandKind::kPagesMono, argument);
    if (command == "PRINTPAGESCOLOR") return Pages(ClientCommandKind::kPagesColor, argument);
    if (command == "ECHO" || command == "MESSAGE") return {};
    return Refused("unknown command");
}

}  // namespace orlo::console

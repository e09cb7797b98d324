/*
 * Joins command and argument into a scrambled line and takes such a line apart again.
 */
#include "common/protocol_line.h"

#include "common/text_helpers.h"
#include "common/text_scrambler.h"

namespace orlo::common {

std::string EncodeProtocolLine(std::string_view command, std::string_view argument,
                               std::string_view key) {
    std::string text(command);
    text += ' ';
    text += argument;
    return ScrambleToHex(text, key) + "\r\n";
}

ProtocolLine DecodeProtocolLine(std::string_view received, std::string_view key) {
    // Left in place, the CR would make an even hex text odd, and that decodes to nothing.
    if (!received.empty() && received.back() == '\r') received.remove_suffix(1);
    ProtocolLine line;
    SplitFirstWord(UnscrambleFromHex(received, key), line.command, line.argument);
    return line;
}

}  // namespace orlo::common

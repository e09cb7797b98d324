/*
 * Pins the native code and message text of EZEMException, built either from a finished message or
 * through CreateFmt. A single table pairs each exception with its expected code and text, and one
 * loop compares them. Both forms append the code to the message but pad it differently.
 */
#include "engine/foundation/errors/engine_exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orlo::engine {
namespace {

// The exception is built while the table is initialised, so if CreateFmt itself threw, the test
// would end before comparing a row.
struct MessageCase {
    const char* shows;
    EZEMException error;
    std::int32_t code;
    const char* message;
};

// The finished-message form pads with zeros to five digits and does not count the sign: -7 gives
// -00007, where printf's %05d would give -0007. CreateFmt pads with blanks to five places.
TEST(EZEMException, MessageFormsOfBothConstructors) {
    const std::string text = "a.db";
    // Arguments that do not fit the format leave it wholly unfilled, even a %s that had its text,
    // and add a notice, so the native code still reaches the caller. The value 1 << 40 shows that
    // %d takes integers wider than 32 bits.
    const MessageCase cases[] = {
        {"fixed message, five-digit code", EZEMException(30005, "Invalid pointer"), 30005,
         "Invalid pointer - Native error: 30005"},
        {"fixed message zero-pads a short code", EZEMException(2011, "Lost"), 2011,
         "Lost - Native error: 02011"},
        {"fixed message keeps the minus sign", EZEMException(-7, "Neg"), -7,
         "Neg - Native error: -00007"},
        {"format without placeholders blank-pads the code", EZEMException::CreateFmt(2011, "Lost"),
         2011, "Lost - Native error:  2011"},
        {"format with two integers",
         EZEMException::CreateFmt(10394, "Invalid bit no = %d, number of bits = %d", 5, 3), 10394,
         "Invalid bit no = 5, number of bits = 3 - Native error: 10394"},
        {"64-bit integer and text",
         EZEMException::CreateFmt(10146, "At %d in %s", std::int64_t{1} << 40, text), 10146,
         "At 1099511627776 in a.db - Native error: 10146"},
        {"too few arguments",
         EZEMException::CreateFmt(10105, "Cannot open file. FileName = %s, Mode = %d", text), 10105,
         "Cannot open file. FileName = %s, Mode = %d Arguments are invalid! - Native error: "
         "10105"},
        {"text for an integer placeholder", EZEMException::CreateFmt(10104, "Mode = %d", text),
         10104, "Mode = %d Arguments are invalid! - Native error: 10104"},
        {"integer for a text placeholder", EZEMException::CreateFmt(10104, "Name = %s", 12), 10104,
         "Name = %s Arguments are invalid! - Native error: 10104"},
        {"floating point for an integer placeholder", EZEMException::CreateFmt(20000, "%d", 1.5),
         20000, "%d Arguments are invalid! - Native error: 20000"},
        {"dangling percent sign", EZEMException::CreateFmt(20001, "50 %"), 20001,
         "50 % Arguments are invalid! - Native error: 20001"},
        {"escaped percent sign", EZEMException::CreateFmt(20002, "100%% of %d", 7), 20002,
         "100% of 7 - Native error: 20002"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(c.error.NativeError(), c.code);
        EXPECT_STREQ(c.error.what(), c.message);
    }
}

}  // namespace
}  // namespace orlo::engine

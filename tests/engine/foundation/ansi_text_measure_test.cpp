#include "engine/foundation/text/ansi_text_measure.h"

#include <gtest/gtest.h>

#include <vector>

namespace orlo::engine {
namespace {

// Every limit up to 40 bytes, with a zero at every place or none and a byte beyond ASCII
// (each of 0x80 and 0xFF) at every place or none, against a byte-by-byte reading. The text
// is a buffer of exactly `limit` bytes, so that a read past it is caught.
TEST(AnsiTextMeasure, MeasuresAsAReadingByteByByte) {
    for (std::int32_t limit = 0; limit <= 40; ++limit) {
        for (std::int32_t zero = 0; zero <= limit; ++zero) {
            for (std::int32_t high = 0; high <= limit; ++high) {
                for (const unsigned char beyond : {0x80, 0xFF}) {
                    std::vector<char> text(static_cast<std::size_t>(limit));
                    for (std::int32_t i = 0; i < limit; ++i)
                        text[i] = static_cast<char>('a' + i % 26);
                    if (high < limit) text[high] = static_cast<char>(beyond);
                    if (zero < limit) text[zero] = 0;
                    std::int32_t length = 0, firstHigh = -1;
                    for (; length < limit && text[length] != 0; ++length) {
                        if (firstHigh < 0 && static_cast<unsigned char>(text[length]) >= 0x80)
                            firstHigh = length;
                    }
                    const AnsiTextMeasure measure = AnsiTextMeasure::Of(text.data(), limit);
                    ASSERT_EQ(measure.length, length)
                        << "limit " << limit << " zero " << zero << " high " << high;
                    ASSERT_EQ(measure.firstHigh, firstHigh < 0 ? length : firstHigh)
                        << "limit " << limit << " zero " << zero << " high " << high;
                }
            }
        }
    }
}

}  // namespace
}  // namespace orlo::engine

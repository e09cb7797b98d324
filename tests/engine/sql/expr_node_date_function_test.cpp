// Date-function nodes: the clock functions read the settable clock as local time; TODATE
// and TOSTRING convert through their format, NULL in giving NULL out; EXTRACT takes parts.
#include "engine/sql/functions/expr_node_date_function.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/components/framework/database_error.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/values/data_types.h"
#include "literal_node.h"
#include "platform/os/user_locale.h"

namespace orlo::engine {
namespace {

using sql_test::Literal;
using sql_test::Null;
using sql_test::Text;

// 2009-07-15 13:45:07.250 UTC.
timespec FixedClock() {
    // The 250000000 nanoseconds are the 250 milliseconds expected from the time functions. A
    // constant result also lets a test read the clock repeatedly and get the same moment.
    return timespec{1247665507, 250000000};
}

// Clock and locale are settings outside the nodes, so the fixture replaces them before a test and
// resets them afterwards. The locale is pinned because the tests read and write English names such
// as "Jul" and "Wednesday".
class ExprNodeDateFunctionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TZEMExprNodeDateFunction::SetClock(&FixedClock);
        // The old locale must be saved before the next line replaces it, or TearDown would put
        // back en_US.
        locale_ = platform::UserLocale();
        platform::SetUserLocale("en_US");
    }
    void TearDown() override {
        TZEMExprNodeDateFunction::SetClock(nullptr);
        platform::SetUserLocale(locale_);
    }

    // The format is fixed when the node is constructed; only the value to convert is a child.
    static std::unique_ptr<TZEMExprNode> Formatted(std::uint8_t op, const char* format,
                                                   std::unique_ptr<TZEMExprNode> argument) {
        auto node = std::make_unique<TZEMExprNodeDateFunction>(op, format);
        node->AddChild(std::move(argument));
        return node;
    }
    // EXTRACT uses the constructor that takes a part number where the conversions pass a format
    // text.
    static std::unique_ptr<TZEMExprNode> Extract(std::uint8_t part,
                                                 std::unique_ptr<TZEMExprNode> argument) {
        auto node = std::make_unique<TZEMExprNodeDateFunction>(eoExtract, part);
        node->AddChild(std::move(argument));
        return node;
    }
    static std::unique_ptr<TZEMExprNode> Stamp(int year, int month, int day, int hour, int minute,
                                               int second) {
        // The parts are captured by value, since the lambda can run after Stamp has returned.
        // Milliseconds are set to 0.
        return Literal(dtDateTime, [=](TZEMVariant& value) {
            value.SetAsStoredDateTime(
                {EncodeStoredDate(year, month, day), EncodeStoredTime(hour, minute, second, 0)});
        });
    }

    std::string locale_;
};

TEST_F(ExprNodeDateFunctionTest, ClockFunctionsReadTheLocalTimeOfTheClock) {
    const time_t seconds = FixedClock().tv_sec;
    std::tm local{};
    // The expected parts come from the C library's local time, so the test holds in any time zone
    // of the machine.
    localtime_r(&seconds, &local);
    // The tm structure counts years from 1900 and months from 0, so 109 and 6 stand for 2009 and
    // July.
    const std::int32_t date =
        EncodeStoredDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // The tm structure has no field for fractions of a second, so the clock's 250 milliseconds are
    // added by hand.
    const std::int32_t time = EncodeStoredTime(local.tm_hour, local.tm_min, local.tm_sec, 250);

    TZEMExprNodeDateFunction now(eoNow), today(eoCurrentDate), clock(eoCurrentTime);
    EXPECT_EQ(now.GetDataType(), aftDateTime);
    EXPECT_EQ(now.GetValue()->GetAsStoredDateTime().Date, date);
    EXPECT_EQ(now.GetValue()->GetAsStoredDateTime().Time, time);
    EXPECT_EQ(today.GetDataType(), aftDate);
    EXPECT_EQ(today.GetValue()->GetAsStoredDate(), date);
    EXPECT_EQ(clock.GetDataType(), aftTime);
    EXPECT_EQ(clock.GetValue()->GetAsStoredTime(), time);
}

TEST_F(ExprNodeDateFunctionTest, ToDateGivesTheNarrowestType) {
    const std::int32_t kJuly15 = EncodeStoredDate(2009, 7, 15);
    const std::int32_t k1345 = EncodeStoredTime(13, 45, 0, 0);
    // The node's type is known from the format alone, while the value's type depends on the text.
    // In the last row the format has date and time, so the node says aftDateTime, but 12:00 AM is
    // midnight and the value narrows to dtDate. In the row before it, 01:45 PM becomes 13:45.
    struct Case {
        const char* text;
        const char* format;
        std::uint8_t nodeType;    // GetDataType, from the format
        std::uint8_t valueType;   // the value's base type, from what was read
        std::int32_t date, time;  // stored parts of the value
    } cases[] = {
        {"2009-07-15", "YYYY-MM-DD", aftDate, dtDate, kJuly15, 0},
        {"13:45", "HH24:NN", aftTime, dtTime, DateDelta, k1345},
        {"15 Jul 2009 01:45 PM", "DD MON YYYY HH:NN AMPM", aftDateTime, dtDateTime, kJuly15, k1345},
        {"15 Jul 2009 12:00 AM", "DD MON YYYY HH:NN AMPM", aftDateTime, dtDate, kJuly15, 0},
    };
    for (const Case& c : cases) {
        auto node = Formatted(eoToDate, c.format, Text(c.text));
        EXPECT_EQ(node->GetDataType(), c.nodeType) << c.text;
        const TZEMVariant* value = node->GetValue();
        EXPECT_EQ(value->DataType(), c.valueType) << c.text;
        // Just the parts that the value's type carries are compared: a dtTime value is not asked
        // for a date, nor a dtDate value for a time.
        if (c.valueType != dtTime) {
            EXPECT_EQ(value->GetAsStoredDate(), c.date) << c.text;
        }
        if (c.valueType != dtDate) {
            EXPECT_EQ(value->GetAsStoredTime(), c.time) << c.text;
        }
    }
    EXPECT_TRUE(Formatted(eoToDate, "YYYY", Null(dtString))->GetValue()->IsNull());
    // "Jxl" is no month name in the pinned locale, so the conversion raises instead of giving
    // NULL.
    EXPECT_THROW(Formatted(eoToDate, "DD MON YYYY", Text("15 Jxl 2009"))->GetValue(),
                 EConvertError);
    // The separators must be those of the format: slashes do not pass for dots.
    EXPECT_THROW(Formatted(eoToDate, "DD.MM.YYYY", Text("1/2/2026"))->GetValue(), EConvertError);
    // The text fits the format, but April has 30 days, so the date itself is refused.
    EXPECT_THROW(Formatted(eoToDate, "DD.MM.YYYY", Text("31.04.2026"))->GetValue(), EConvertError);
}

TEST_F(ExprNodeDateFunctionTest, ToStringWritesWithinItsSize) {
    // Wednesday and September are the longest English day and month names, so this text of 36
    // characters fills the declared size completely. With AMPM the hour is written from 0 to 11,
    // so 12:30 becomes "00:30 PM".
    auto node =
        Formatted(eoToString, "DAY DD MONTH YYYY HH:NN AMPM", Stamp(2009, 9, 16, 12, 30, 0));
    EXPECT_EQ(node->GetDataType(), aftString);
    const std::string text = node->GetValue()->GetAsString();
    EXPECT_EQ(text, "Wednesday 16 September 2009 00:30 PM");
    EXPECT_EQ(node->GetDataSize(), static_cast<std::int32_t>(text.size()));
    EXPECT_TRUE(Formatted(eoToString, "YYYY", Null(dtDate))->GetValue()->IsNull());
    // Read back through TODATE with the same format.
    auto back = Formatted(eoToDate, "DAY DD MONTH YYYY HH:NN AMPM", Text(text));
    const TZEMStoredDateTime read = back->GetValue()->GetAsStoredDateTime();
    EXPECT_EQ(read.Date, EncodeStoredDate(2009, 9, 16));
    // Reading "00:30 PM" adds 12 hours to 0 and gives 12:30 again, so the written form survives
    // the round trip.
    EXPECT_EQ(read.Time, EncodeStoredTime(12, 30, 0, 0));
}

TEST_F(ExprNodeDateFunctionTest, ExtractTakesParts) {
    // The array is indexed by the part number, so its order must follow the constants from epYear
    // to epSecond, which have to run from 0 without gaps.
    const std::uint16_t expected[] = {2009, 7, 15, 13, 45, 7};
    for (std::uint8_t part = epYear; part <= epSecond; ++part) {
        auto node = Extract(part, Stamp(2009, 7, 15, 13, 45, 7));
        EXPECT_EQ(node->GetDataType(), aftWord);
        EXPECT_EQ(node->GetValue()->GetAsWord(), expected[part]) << int(part);
    }
    EXPECT_TRUE(Extract(epDay, Null(dtDate))->GetValue()->IsNull());
    // A clock function without children can itself be the argument; here the test asks just for a
    // month in the valid range.
    auto month = Extract(epMonth, std::make_unique<TZEMExprNodeDateFunction>(eoCurrentDate));
    EXPECT_GE(month->GetValue()->GetAsWord(), 1);
    EXPECT_LE(month->GetValue()->GetAsWord(), 12);
}

TEST_F(ExprNodeDateFunctionTest, UnknownOperatorsRaise) {
    // UPPER is no date function, and the constructor accepts it all the same: the refusal comes
    // when the type or the value is asked for, with a different code for each.
    TZEMExprNodeDateFunction node(eoUpper);
    try {
        node.GetDataType();
        // Without FAIL the test would pass silently if nothing were raised.
        FAIL();
    } catch (const EZEMException& e) {
        EXPECT_EQ(e.NativeError(), 30287);
    }
    // The child is added first so that a missing argument cannot be the reason for the error
    // below.
    node.AddChild(Text("x"));
    try {
        node.GetValue();
        FAIL();
    } catch (const EZEMException& e) {
        EXPECT_EQ(e.NativeError(), 30130);
    }
}

}  // namespace
}  // namespace orlo::engine

// One item of a bill as BILLITEM stores it, and the item types of its ITEMTYPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/money.h"

namespace orlo::console {

// ITEM of BILLITEM: at most this many characters (the file keeps no more).
inline constexpr std::size_t kItemNameLength = 40;

enum BillItemType : std::int32_t {
    kGoodsItem = 0,
    kComputerTimeItem = 1,
    kCardItem = 2,
    kPagesItem = 3,
};

// One row of "select ITEM, ITEMTYPE, NUMBER, PRICE from BILLITEM where BILLNO=:BILLNO".
struct BillItemRow {
    std::string item;
    std::int32_t itemtype = kGoodsItem;
    std::int32_t number = 0;
    common::Money price;
};

}  // namespace orlo::console

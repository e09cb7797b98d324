// An open bill as the console holds it while its window exists: the BILL row's number
// (negative while open) and name, the computer whose session it pays, and the rows of
// its items as last read. Item types and VAT classes as BILLITEM stores them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/money.h"

namespace orlo::console {

struct tcomputer;

enum BillItemType : std::int32_t {
    kGoodsItem = 0,
    kComputerTimeItem = 1,
    kCardItem = 2,
    kPagesItem = 3,
};

// ITEM of BILLITEM and BILLNAME of BILL: at most this many characters (the file keeps no
// more).
inline constexpr std::size_t kItemNameLength = 40;
inline constexpr std::size_t kBillNameLength = 20;

// One row of "select ITEM, ITEMTYPE, NUMBER, PRICE from BILLITEM where BILLNO=:BILLNO".
struct BillItemRow {
    std::string item;
    std::int32_t itemtype = kGoodsItem;
    std::int32_t number = 0;
    common::Money price;
};

struct OpenBill {
    std::int32_t number = 0;
    std::string name;
    tcomputer* computer = nullptr;  // none for a counter bill
    common::Money items_total;      // sum of NUMBER x PRICE over `items`
    std::vector<BillItemRow> items;
};

// The computer-time item "<ComputerItem> (<elapsed>, <computer>)", the ComputerItem part
// shortened so that the whole fits ITEM.
std::string ComputerTimeItemName(const std::string& computer_item, const std::string& elapsed,
                                 const std::string& computer);

}  // namespace orlo::console

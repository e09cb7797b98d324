// An open bill as the console holds it while its window exists: the BILL row's number
// (negative while open) and name, the computer whose session it pays, the rows of its
// items as last read and the items query its window's grid shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/money.h"
#include "console/bills/bill_item_row.h"
#include "console/bills/bill_items_query.h"

namespace orlo::console {

struct tcomputer;

// BILLNAME of BILL: at most this many characters (the file keeps no more).
inline constexpr std::size_t kBillNameLength = 20;

struct OpenBill {
    std::int32_t number = 0;
    std::string name;
    tcomputer* computer = nullptr;  // none for a counter bill
    common::Money items_total;      // sum of NUMBER x PRICE over `items`
    std::vector<BillItemRow> items;
    BillItemsQuery qbill;  // the items as the window's grid shows them
};

// The computer-time item "<ComputerItem> (<elapsed>, <computer>)", the ComputerItem part
// shortened so that the whole fits ITEM.
std::string ComputerTimeItemName(const std::string& computer_item, const std::string& elapsed,
                                 const std::string& computer);

}  // namespace orlo::console

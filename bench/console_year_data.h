// A year of console data made up the same way for the engine and for SQLite: bills
// spread over 2026 with three items each (the computer's time, goods, goods or a card)
// and sessions of 10 to 190 minutes between 08:00 and 23:00 on 40 computers.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orlo::bench {

constexpr int kComputers = 40;
constexpr std::int32_t kNewYear = 46023;  // 2026-01-01 in days since 1899-12-30
inline const char* const kOperators[] = {"ann", "bob", "cid", "dee"};
inline const char* const kGoods[] = {"tea",  "coffee", "cola",  "water",
                                     "cake", "chips",  "print", "scan"};

// A moment of 2026 in both stored forms: the engine's date-time and SQLite's text.
struct Moment {
    double value;
    std::string text;
};

inline Moment At(int day, int second) {
    using namespace std::chrono;
    const year_month_day date{sys_days{2026y / January / 1} + days{day}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  second / 3600, second / 60 % 60, second % 60);
    return {kNewYear + day + second / 86400.0, text};
}

inline std::string ComputerName(int i) {
    char name[8];
    std::snprintf(name, sizeof name, "PC%02d", i % kComputers + 1);
    return name;
}

// Session i of `count`: every third one without a bill.
struct Session {
    int tid;
    const char* user;
    std::string computer;
    Moment login, logout;
    int duration;
    double price;
    int bill;
};

inline Session SessionOf(int i, int count) {
    const int day = static_cast<int>(static_cast<std::int64_t>(i) * 365 / count);
    const int start = static_cast<int>(8 * 3600 + i * 7919LL % (15 * 3600));
    const int duration = static_cast<int>(600 + i * 104729LL % (180 * 60));
    const int end = start + duration;
    return {i + 1,
            kOperators[i % 4],
            ComputerName(i),
            At(day, start),
            At(day + end / 86400, end % 86400),
            duration,
            (duration / 900 + 1) * 0.25,
            i % 3 == 0 ? 0 : i + 1};
}

// The time of bill i of `count`, between 09:00 and 23:00.
inline Moment BillTime(int i, int count) {
    const int day = static_cast<int>(static_cast<std::int64_t>(i) * 365 / count);
    return At(day, static_cast<int>(9 * 3600 + i * 6151LL % (14 * 3600)));
}

struct Item {
    std::string name;
    int type, number;
    double price;
    int vat;
};

// The three items of bill i, the computer's time first.
inline std::vector<Item> ItemsOf(int i) {
    const int first = i % 8;
    const int second = (first + 1 + i / 8 % 7) % 8;
    return {{ComputerName(i), 1, 1, (i % 12 + 1) * 0.25, 2},
            {kGoods[first], 0, i % 4 + 1, (first + 2) * 0.25, first % 3},
            i % 10 == 0 ? Item{"card", 2, 1, 10.0, 0}
                        : Item{kGoods[second], 0, 1, (second + 2) * 0.25, second % 3}};
}

}  // namespace orlo::bench

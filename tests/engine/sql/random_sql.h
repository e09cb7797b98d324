// Random SQL text written twice, in the engine's dialect and in SQLite's, for the
// differential harnesses: the draws of one case, conditions over columns, aggregates.
// Where the engine departs from SQLite (two-valued comparisons, NULL lowest against a text
// constant, a whole average written as an integer) SQLite's text spells the engine's rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orlo::engine::testing {

// The draws of one case.
class Dice {
  public:
    explicit Dice(std::uint32_t seed) : rng_(seed) {}
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    bool OneIn(int n) { return Pick(n) == 0; }
    template <typename T>
    const T& Of(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(Pick(static_cast<int>(items.size())))];
    }
    template <typename T>
    void Shuffle(std::vector<T>& items) {
        std::shuffle(items.begin(), items.end(), rng_);
    }

  private:
    std::mt19937 rng_;
};

// A condition in the engine's dialect and in SQLite's. The engine compares two-valued: a
// comparison with a NULL operand is false (so NOT of it is true), and a column against a
// text constant sorts NULL lowest; SQLite's form spells both out.
struct Clause {
    std::string engine, sqlite;
};
inline Clause operator+(const Clause& a, const Clause& b) {
    return {a.engine + b.engine, a.sqlite + b.sqlite};
}
// The same text in both dialects.
inline Clause Same(const std::string& text) {
    return {text, text};
}

// Column offers Name(), Qualified(), Text() and Spread(), the largest integer constant a
// numeric column is compared with.
template <typename Column>
class ConditionWriter {
  public:
    // qualify: the engine's text names columns as T1.K (else K alone); SQLite's always does.
    ConditionWriter(Dice& dice, std::vector<Column> columns, bool qualify)
        : dice_(dice), columns_(std::move(columns)), qualify_(qualify) {}

    Clause Next(int depth = 0) {
        if (depth < 2 && dice_.OneIn(3)) {
            const Clause a = Next(depth + 1);
            if (dice_.OneIn(3)) return {"NOT (" + a.engine + ")", "NOT (" + a.sqlite + ")"};
            const Clause b = Next(depth + 1);
            const std::string op = dice_.OneIn(2) ? " AND " : " OR ";
            return {"(" + a.engine + op + b.engine + ")", "(" + a.sqlite + op + b.sqlite + ")"};
        }
        return Predicate();
    }

  private:
    std::string Engine(const Column& c) const { return qualify_ ? c.Qualified() : c.Name(); }

    Clause Predicate() {
        static const std::vector<std::string> kOperators = {"=", "<>", "<", "<=", ">", ">="};
        const std::string op = dice_.Of(kOperators);
        const Column a = dice_.Of(columns_);
        const std::string e = Engine(a), s = a.Qualified();
        switch (dice_.Pick(4)) {
            case 0: {
                const std::string negated = dice_.OneIn(2) ? " NOT" : "";
                return {e + " IS" + negated + " NULL", s + " IS" + negated + " NULL"};
            }
            case 1: {
                // Another column of the same type, compared two-valued.
                std::vector<Column> same;
                for (const Column& c : columns_) {
                    if (c.Text() == a.Text()) same.push_back(c);
                }
                const Column b = dice_.Of(same);
                return {e + " " + op + " " + Engine(b),
                        "COALESCE(" + s + " " + op + " " + b.Qualified() + ", 0)"};
            }
            case 2:
                if (!a.Text()) {
                    const std::string low = std::to_string(dice_.Pick(a.Spread()));
                    const std::string high = std::to_string(dice_.Pick(a.Spread()) + 1);
                    const std::string between = dice_.OneIn(3) ? " NOT BETWEEN " : " BETWEEN ";
                    return {e + between + low + " AND " + high, s + between + low + " AND " + high};
                }
                [[fallthrough]];
            default: {
                if (!a.Text()) {
                    const std::string n = std::to_string(dice_.Pick(a.Spread() + 1));
                    return {e + " " + op + " " + n, "COALESCE(" + s + " " + op + " " + n + ", 0)"};
                }
                const std::string constant = "'" + std::string(1, "abc"[dice_.Pick(3)]) + "'";
                const bool nullHolds = op == "<>" || op == "<" || op == "<=";
                return {e + " " + op + " " + constant, "(CASE WHEN " + s + " IS NULL THEN " +
                                                           (nullHolds ? "1" : "0") + " ELSE " + s +
                                                           " " + op + " " + constant + " END)"};
            }
        }
    }

    Dice& dice_;
    std::vector<Column> columns_;
    bool qualify_;
};

inline std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// An aggregate over one of the columns, the same text in both dialects.
template <typename Column>
std::string RandomAggregate(Dice& dice, const std::vector<Column>& columns) {
    static const std::vector<std::string> kAny = {"COUNT(", "COUNT(DISTINCT ", "MIN(", "MAX("};
    static const std::vector<std::string> kNumbers = {"SUM(", "AVG(", "SUM(DISTINCT "};
    if (dice.OneIn(5)) return "COUNT(*)";
    const Column column = dice.Of(columns);
    const std::string& function =
        !column.Text() && dice.OneIn(2) ? dice.Of(kNumbers) : dice.Of(kAny);
    return function + column.Qualified() + ")";
}

// SQLite's spelling of an aggregate's value: the engine writes a whole average as an
// integer, SQLite with ".0".
inline std::string SqliteAggregate(const std::string& aggregate) {
    if (aggregate.rfind("AVG(", 0) != 0) return aggregate;
    return "(CASE WHEN " + aggregate + " = CAST(" + aggregate + " AS INTEGER) THEN CAST(" +
           aggregate + " AS INTEGER) ELSE " + aggregate + " END)";
}

}  // namespace orlo::engine::testing

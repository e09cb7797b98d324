// SqlGenerator: random SQL text drawn from the dialect's grammar over the scratch
// database's tables (the console's, plus F1 and F2 that generated DDL creates). Every
// production is bounded in depth, so a statement stays a few hundred bytes; names and
// literals come from small pools, so joins, keys and comparisons meet real rows.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orlo::fuzz {

class FuzzRandom {
  public:
    explicit FuzzRandom(std::uint32_t seed) : engine_(seed) {}
    // A number from 0 to n - 1 (0 when n is 0).
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : engine_() % n; }
    bool OneIn(std::size_t n) { return Below(n) == 0; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(items.size())];
    }

  private:
    std::mt19937 engine_;
};

class SqlGenerator {
  public:
    explicit SqlGenerator(FuzzRandom& random) : random_(random) {}

    // One whole statement of any kind, without the ending ";".
    std::string Statement();
    // Productions the mutator inserts or puts in place of a span.
    std::string Query(int depth = 0);
    std::string Expression(int depth = 0);
    std::string Condition(int depth = 0);
    // A clause or continuation that may follow a query's text (WHERE, ORDER BY, a join,
    // a set operation, ...).
    std::string Continuation();
    // One token of the dialect: a keyword, a name, a literal or a symbol.
    std::string Token();

  private:
    struct Table {
        const char* name;
        std::vector<const char*> columns;
    };
    // A table of the FROM list being built and the qualifier its columns take ("" for none).
    struct Scoped {
        const Table* table;
        std::string qualifier;
    };
    static const std::vector<Table>& Tables();
    std::string Select(int depth, bool allowInto);
    std::string SelectList(int depth);
    std::string FromList(int depth);
    std::string TableReference(int depth);
    std::string Insert();
    std::string Update();
    std::string Delete();
    std::string Definition();
    std::string ColumnDefinition();
    std::string Literal();
    std::string Column();
    std::string Function(int depth);
    std::string Comparison();
    std::string TypeName();

    const Table& SomeTable();
    // The FROM list of the query being built: column references name one of its tables.
    std::vector<Scoped> scope_;
    FuzzRandom& random_;
};

}  // namespace orlo::fuzz

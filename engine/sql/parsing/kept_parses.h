// TZEMKeptParses: what the statement parsers kept of the statements of one kept text, one
// slot per statement. A kept parse depends on the statement's tokens alone and on nothing
// their parameter values decide unless it checks them itself, so it is kept beside the
// text's tokens and goes with them. Slots are shared by every thread under one mutex; a
// parse kept twice by two runs at once keeps the later, which is the same.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orlo::engine {

// The base of what a statement class keeps of its parse.
class TKeptParse {
  public:
    virtual ~TKeptParse() = default;
};

class TZEMKeptParses {
  public:
    explicit TZEMKeptParses(std::int32_t statements)
        : slots_(static_cast<std::size_t>(statements)) {}

    // The parse kept for statement n (from 0) when a statement class T kept it, else nil.
    template <class T>
    std::shared_ptr<const T> Find(std::int32_t statement) const {
        return std::dynamic_pointer_cast<const T>(Slot(statement));
    }
    void Keep(std::int32_t statement, std::shared_ptr<const TKeptParse> parse);

  private:
    std::shared_ptr<const TKeptParse> Slot(std::int32_t statement) const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const TKeptParse>> slots_;
};

}  // namespace orlo::engine

// TZEMAdvIndexDef / TZEMAdvIndexDefs: everything an index can declare in SQL: its field
// lists (";"-separated: all, descending, case-insensitive), options as the framework's
// index option bits (0 primary, 1 unique, 2 all descending, 3 all case-insensitive), the
// key length of each column and whether it is temporary. The list owns its definitions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orlo::engine {

class TZEMAdvIndexDef {
  public:
    std::string Name;
    std::string Fields;
    std::string DescFields;
    std::string CaseInsFields;
    std::uint8_t Options = 0;
    // The key length of each column in decimal, ";"-separated.
    std::string KeyLengths;
    bool Temporary = false;
};

class TZEMAdvIndexDefs {
  public:
    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    TZEMAdvIndexDef* GetItem(std::int32_t position) const;
    TZEMAdvIndexDef* Add();
    void Clear() { items_.clear(); }
    // With skipTemporary, leaves out definitions marked Temporary and those whose name
    // contains "TEMPORARY" in any letter case.
    void Assign(const TZEMAdvIndexDefs& source, bool skipTemporary);

  private:
    std::vector<std::unique_ptr<TZEMAdvIndexDef>> items_;
};

}  // namespace orlo::engine

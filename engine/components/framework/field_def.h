// TFieldDef / TFieldDefs: the columns of a dataset as the framework sees them (name, field
// type, size, required). The list belongs to a dataset (or to none) and keeps an
// up-to-date mark; Update asks the dataset to refill it when the mark is off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/foundation/values/data_types.h"

namespace orlo::engine {

class TDataSet;

class TFieldDef : public TZEMBlocksKeptPerThread<TFieldDef> {
  public:
    std::string Name;
    TFieldType DataType = ftUnknown;
    // Characters of a text field, bytes of a byte field, 0 for the fixed-size types.
    std::int32_t Size = 0;
    std::int32_t Precision = 0;
    bool Required = false;
    bool ReadOnly = false;
    // 1-based position in the list.
    std::int32_t FieldNo = 0;
};

class TFieldDefs {
  public:
    explicit TFieldDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}

    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    TFieldDef& operator[](std::int32_t index) const {
        return *items_.at(static_cast<std::size_t>(index));
    }
    // Appends a definition; FieldNo follows the list.
    TFieldDef& Add(const std::string& name, TFieldType dataType, std::int32_t size = 0,
                   bool required = false);
    void Clear() { items_.clear(); }
    // Room for `count` definitions, taken at once by a list filled from one of known length.
    void Reserve(std::int32_t count);
    // -1 when there is none of that name (compared without regard to case).
    std::int32_t IndexOf(const std::string& name) const;
    TFieldDef* FindDef(const std::string& name) const;
    // Raises EDatabaseError "Field '%s' not found" when there is none.
    TFieldDef& Find(const std::string& name) const;
    void Assign(const TFieldDefs& source);

    bool Updated = false;
    // Off: column definition lists filled from a list of known length (the framework's, the
    // components' and a dataset's default fields) grow one by one, moving what they hold
    // each time they grow (tests compare both ways).
    static inline bool ReservedAllowed = true;
    // Refills the list from the dataset unless it is up to date.
    void Update();
    TDataSet* DataSet() const { return dataSet_; }

  private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TFieldDef>> items_;
};

}  // namespace orlo::engine

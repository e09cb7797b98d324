// TIndexDef / TIndexDefs: the indexes of a dataset as the framework sees them: name, the
// ";"-separated field lists (all, descending, case-insensitive) and options. The list
// belongs to a dataset (or to none) and keeps an up-to-date mark; Update asks the dataset
// to refill it when the mark is off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orlo::engine {

class TDataSet;

enum TIndexOption : std::uint8_t {
    ixPrimary = 1 << 0,
    ixUnique = 1 << 1,
    ixDescending = 1 << 2,
    ixCaseInsensitive = 1 << 3,
    ixExpression = 1 << 4,
    ixNonMaintained = 1 << 5,
};
using TIndexOptions = std::uint8_t;

class TIndexDef {
  public:
    std::string Name;
    std::string Fields;
    std::string DescFields;
    std::string CaseInsFields;
    std::string Expression;
    TIndexOptions Options = 0;
};

class TIndexDefs {
  public:
    explicit TIndexDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}

    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    TIndexDef& operator[](std::int32_t index) const {
        return *items_.at(static_cast<std::size_t>(index));
    }
    TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
    TIndexDef& AddIndexDef();
    void Clear() { items_.clear(); }
    std::int32_t IndexOf(const std::string& name) const;
    TIndexDef* FindDef(const std::string& name) const;
    // Raises EDatabaseError "Index '%s' not found" when there is none.
    TIndexDef& Find(const std::string& name) const;
    // The first index whose leading fields are exactly `fields` (case-insensitive), or nil.
    TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive) const;
    // As GetIndexForFields; raises "No index for fields '%s'" when there is none.
    TIndexDef& FindIndexForFields(const std::string& fields) const;
    void Assign(const TIndexDefs& source);

    bool Updated = false;
    void Update();
    TDataSet* DataSet() const { return dataSet_; }

  private:
    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TIndexDef>> items_;
};

}  // namespace orlo::engine

// TZEMAdvFieldDef / TZEMAdvFieldDefs: everything a column can declare in SQL (engine type,
// NOT NULL, DEFAULT, MINVALUE/MAXVALUE, auto-increment and BLOB settings), between the
// framework's field definitions and the storage engine's. The list owns its definitions
// and each definition owns copies of its three values.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/foundation/values/variant.h"

namespace orlo::engine {

class TZEMAdvFieldDef : public TZEMBlocksKeptPerThread<TZEMAdvFieldDef> {
  public:
    static constexpr std::int32_t kDefaultBlobBlockSize = 102400;

    TZEMAdvFieldDef() = default;
    TZEMAdvFieldDef(const TZEMAdvFieldDef&) = delete;
    TZEMAdvFieldDef& operator=(const TZEMAdvFieldDef&) = delete;

    // Every field; the three values as copies.
    void Assign(const TZEMAdvFieldDef& source);

    std::string Name;
    // The stored column's object id; -1 for a column not stored yet.
    std::int32_t FieldID = -1;
    // Advanced type of the type catalogue; 0 = none.
    std::uint8_t DataType = 0;
    bool Required = false;
    std::int32_t Size = 0;
    TZEMVariant DefaultValue;
    TZEMVariant MinValue;
    TZEMVariant MaxValue;
    std::int64_t AutoincIncrement = 1;
    std::int64_t AutoincInitialValue = 0;
    std::int64_t AutoincMinValue = 0;
    std::int64_t AutoincMaxValue = std::numeric_limits<std::int64_t>::max();
    bool AutoincCycled = false;
    // 0 none, 1 zlib, 2 bzip2, 3 PPM; the mode is the level 1 to 9 (0 without compression).
    std::uint8_t BlobCompressionAlgorithm = 0;
    std::uint8_t BlobCompressionMode = 0;
    std::int32_t BlobBlockSize = kDefaultBlobBlockSize;
};

class TZEMAdvFieldDefs {
  public:
    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    TZEMAdvFieldDef* GetItem(std::int32_t position) const;
    TZEMAdvFieldDef* Add();
    // Room for `count` definitions (see TFieldDefs::ReservedAllowed).
    void Reserve(std::int32_t count);
    // Without regard to case; none raises 30349 "Field '%s' not found".
    void Delete(const std::string& name);
    // Without regard to case; nil when there is none.
    TZEMAdvFieldDef* Find(const std::string& name) const;
    void Clear() { items_.clear(); }
    void Assign(const TZEMAdvFieldDefs& source);

  private:
    std::vector<std::unique_ptr<TZEMAdvFieldDef>> items_;
};

}  // namespace orlo::engine

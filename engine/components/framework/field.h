// TField: one column of a dataset as the framework presents it: a data field (read from and
// written to the dataset's record buffers through GetFieldData/SetFieldData), a calculated
// field (its value set in OnCalcFields) or a lookup field (a value of another dataset found
// by key). Values cross as the foundation's TVariantValue. The native buffer form of each
// field type, which the dataset's record operations exchange, is given by NativeDataSize:
// texts zero-terminated (wide ones in UTF-16), integers little-endian at their width,
// booleans 16-bit, FLOAT/BCD/CURRENCY as double, DATE days + 693594 and TIME milliseconds
// (32-bit), DATETIME milliseconds as double, TIMESTAMP a TSQLTimeStamp, byte fields as their
// bytes and one spare byte (the engine's slot).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/components/framework/component.h"
#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/foundation/values/data_types.h"
#include "engine/foundation/values/variant.h"

namespace orlo::engine {

class TDataSet;

enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

struct TSQLTimeStamp {
    std::int16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint32_t Fractions = 0;  // milliseconds
};

// A date-time as a time-stamp record and back (before 1899-12-30 the time of day counts
// back from the day, as in TDateTime).
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& stamp);

// Bytes of a value of `dataType` and `size` in the framework's native buffer form; 0 for
// BLOB types, whose values travel through streams.
std::int32_t NativeDataSize(TFieldType dataType, std::int32_t size);
bool IsBlobFieldType(TFieldType dataType);

using TFieldNotifyEvent = std::function<void(class TField& field)>;

class TField : public TComponent, public TZEMBlocksKeptPerThread<TField> {
  public:
    TField(TComponent* owner, TFieldType dataType, std::int32_t size = 0, TFieldKind kind = fkData);
    ~TField() override;

    TFieldType DataType() const { return dataType_; }
    std::int32_t Size() const { return size_; }
    TFieldKind FieldKind() const { return kind_; }
    bool Calculated() const { return kind_ == fkCalculated || kind_ == fkInternalCalc; }
    bool Lookup() const { return kind_ == fkLookup; }
    bool IsBlob() const { return IsBlobFieldType(dataType_); }
    // Native bytes of a value (calculated fields hold that many after the has-value byte).
    std::int32_t DataSize() const { return NativeDataSize(dataType_, size_); }
    // 1-based column number of a data field; 0 for others.
    std::int32_t FieldNo = 0;
    // Offset of a calculated or lookup field in the dataset's calculated area.
    std::int32_t Offset = 0;
    std::string FieldName;
    std::string DisplayLabel;
    const std::string& DisplayName() const {
        return DisplayLabel.empty() ? FieldName : DisplayLabel;
    }
    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;

    TDataSet* DataSet() const { return dataSet_; }
    // Joins the dataset's field list (leaving the previous one's).
    void SetDataSet(TDataSet* dataSet);
    bool IsIndexField();

    // Lookup fields: the key fields of this dataset, the matching key fields of
    // LookupDataSet and the field of it whose value is shown.
    TDataSet* LookupDataSet = nullptr;
    std::string KeyFields;
    std::string LookupKeyFields;
    std::string LookupResultField;

    // ---- values ----
    bool IsNull();
    TVariantValue GetAsVariant();
    // A null or empty variant clears the field.
    void SetAsVariant(const TVariantValue& value);
    std::string GetAsString();
    void SetAsString(const std::string& value);
    std::u16string GetAsWideString();
    void SetAsWideString(const std::u16string& value);
    std::int32_t GetAsInteger();
    void SetAsInteger(std::int32_t value);
    std::int64_t GetAsLargeInt();
    void SetAsLargeInt(std::int64_t value);
    double GetAsFloat();
    void SetAsFloat(double value);
    bool GetAsBoolean();
    void SetAsBoolean(bool value);
    TDateTime GetAsDateTime();
    void SetAsDateTime(TDateTime value);
    void Clear();
    // The native value into `buffer` (DataSize bytes); false for null.
    bool GetData(void* buffer);
    // Writes a native value (nil: null) after OnValidate.
    void SetData(const void* buffer);
    void Validate(const void* buffer);

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    // Runs OnChange (the dataset calls it after a value was written).
    void Change();

  private:
    TVariantValue NativeToVariant(const void* buffer) const;
    // The native bytes of a variant (sized DataSize).
    std::string VariantToNative(const TVariantValue& value) const;
    TVariantValue ReadBlob();
    void WriteBlob(const TVariantValue& value);

    TFieldType dataType_;
    std::int32_t size_;
    TFieldKind kind_;
    TDataSet* dataSet_ = nullptr;
};

}  // namespace orlo::engine

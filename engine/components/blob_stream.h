// TZEMBLOBStream: the stream a dataset hands out for one BLOB field of its current record. It
// forwards to the cursor's engine BLOB stream and registers itself as that stream's owner.
// Rules: (1) a writing mode on a read-only dataset is refused before anything is opened;
// (2) write mode empties the BLOB at once, which counts as a change; (3) on destruction a
// changed BLOB is closed into the record and the field-changed event sent, whose failure goes
// to the application exception hook; (4) an engine stream that the cursor has since closed
// (a post, a cancel) is never touched again.
#pragma once

#include <cstdint>

#include "engine/components/framework/data_set.h"
#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

class TField;
class TZEMDataSet;
class TZEMLocalBLOBStream;

class TZEMBLOBStream : public TZEMStream {
  public:
    // 10106 for a writing mode on a read-only dataset. fieldsDataSet, where given, is the
    // dataset the caller takes the field to belong to: the field's own dataset is then known
    // without a dynamic type test whenever it is that one.
    TZEMBLOBStream(TField* field, TBlobStreamMode mode, TZEMDataSet* fieldsDataSet = nullptr);
    ~TZEMBLOBStream() override;
    TZEMBLOBStream(const TZEMBLOBStream&) = delete;
    TZEMBLOBStream& operator=(const TZEMBLOBStream&) = delete;

    // Each answers 0 (and does nothing) without an engine stream.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;
    std::int64_t GetSize() override;

    // Whether the cursor gave an engine stream.
    bool HasEngineStream() { return Engine() != nullptr; }
    // For callers that must not lose a value: raises `code` when there is no engine stream.
    void RequireEngineStream(std::int32_t code);
    // Whether the BLOB was changed through this stream (taken from the engine stream).
    bool Modified();

    // Whether a dataset given to the constructor is taken as the field's without a dynamic
    // type test when it is the field's; tests turn it off to compare with the test always.
    static inline bool KnownDataSetAllowed = true;

  private:
    // The engine stream while the cursor still has it open, else nil.
    TZEMLocalBLOBStream* Engine();

    TZEMLocalBLOBStream* blob_ = nullptr;
    TField* field_;
    TZEMDataSet* dataSet_;
    bool modified_ = false;
};

}  // namespace orlo::engine

// The dataset's BLOB stream over the cursor's engine BLOB stream.
#include "engine/components/blob_stream.h"

#include <algorithm>

#include "engine/components/data_set.h"
#include "engine/components/framework/application_exception.h"
#include "engine/components/framework/field.h"
#include "engine/foundation/errors/engine_exception.h"
#include "engine/storage/session/local_blob_stream.h"

namespace orlo::engine {

// Forwards reads, writes, seeks and sizing to an engine BLOB stream that belongs to the cursor and
// can vanish while this object lives. Those calls therefore go through Engine(), which looks the
// stream up again among the cursor's open BLOBs. Changes are marked on the engine stream itself;
// the destructor reads that mark, closes the BLOB and then sends the field-change event.
TZEMBLOBStream::TZEMBLOBStream(TField* field, TBlobStreamMode mode, TZEMDataSet* fieldsDataSet)
    : field_(field),
      dataSet_(KnownDataSetAllowed && fieldsDataSet != nullptr &&
                       field->DataSet() == static_cast<TDataSet*>(fieldsDataSet)
                   ? fieldsDataSet
                   : dynamic_cast<TZEMDataSet*>(field->DataSet())) {
    if (dataSet_ == nullptr) throw EZEMException(10108, "Nil pointer occured");
    if (mode != bmRead && dataSet_->ReadOnly) {
        throw EZEMException(10106, "Dataset is in read only mode");
    }
    blob_ = dataSet_->OpenBlobStream(field, mode);
    // Without an engine stream the object still exists and its calls answer 0; a caller that
    // cannot accept this uses RequireEngineStream.
    if (blob_ == nullptr) return;
    SetBlockSize(blob_->BlockSize());
    blob_->Owner = this;
    // SetSize marks the stream Modified even if the size was already right, so opening for write
    // and writing nothing still counts as a change.
    if (mode == bmWrite) SetSize(Seek(0, TSeekOrigin::soCurrent));
}

TZEMBLOBStream::~TZEMBLOBStream() {
    TZEMLocalBLOBStream* blob = Engine();
    if (blob == nullptr) return;
    // Copied before CloseBlob, after which the engine stream may no longer exist.
    modified_ = blob->Modified;
    blob->Owner = nullptr;
    // An exception leaving a destructor would end the program, so failures stop here.
    try {
        dataSet_->CloseBlob(field_);
        if (modified_) dataSet_->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
    } catch (...) {
        HandleApplicationException();
    }
}

TZEMLocalBLOBStream* TZEMBLOBStream::Engine() {
    if (blob_ == nullptr) return nullptr;
    TZEMLocalCursor* cursor = dataSet_->Cursor();
    // Only addresses are compared: blob_ may already dangle and must not be dereferenced before it
    // is found in the list.
    const bool open =
        cursor != nullptr && std::any_of(cursor->OpenBlobs.begin(), cursor->OpenBlobs.end(),
                                         [&](const std::unique_ptr<TZEMLocalBLOBStream>& s) {
                                             return s.get() == blob_;
                                         });
    if (!open) blob_ = nullptr;
    return blob_;
}

void TZEMBLOBStream::RequireEngineStream(std::int32_t code) {
    if (Engine() == nullptr) {
        throw EZEMException::CreateFmt(code, "BLOB of field %s cannot be opened",
                                       field_->DisplayName());
    }
}

bool TZEMBLOBStream::Modified() {
    TZEMLocalBLOBStream* blob = Engine();
    return blob != nullptr ? blob->Modified : modified_;
}

std::int32_t TZEMBLOBStream::Read(void* buffer, std::int32_t count) {
    TZEMLocalBLOBStream* blob = Engine();
    return blob != nullptr ? blob->Read(buffer, count) : 0;
}

std::int32_t TZEMBLOBStream::Write(const void* buffer, std::int32_t count) {
    TZEMLocalBLOBStream* blob = Engine();
    if (blob == nullptr) return 0;
    const std::int32_t written = blob->Write(buffer, count);
    if (written > 0) blob->Modified = true;
    return written;
}

std::int64_t TZEMBLOBStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    TZEMLocalBLOBStream* blob = Engine();
    return blob != nullptr ? blob->Seek(offset, origin) : 0;
}

void TZEMBLOBStream::SetSize(std::int64_t newSize) {
    TZEMLocalBLOBStream* blob = Engine();
    if (blob == nullptr) return;
    blob->SetSize(newSize);
    // A size the engine stream did not take leaves the mark as it was.
    if (blob->GetSize() == newSize) blob->Modified = true;
}

std::int64_t TZEMBLOBStream::GetSize() {
    TZEMLocalBLOBStream* blob = Engine();
    return blob != nullptr ? blob->GetSize() : 0;
}

}  // namespace orlo::engine

/*
 * Joins a compressed BLOB stream to the packed stream beneath it and passes reads, writes, seeks
 * and sizes to the compressed one. Both public constructors lead to a private one that notes which
 * kind of packed stream lies below, and that kind decides how the object can be reused. Over a
 * cache, LetGo is followed by Reopen; over an in-memory temporary stream, Restartable is asked
 * first, then Empty and Restart are called. Mode, field number and record buffer are fixed for the
 * object's life, so reuse stays within one column of one buffer.
 */
#include "engine/storage/session/local_blob_stream.h"

#include "engine/foundation/errors/engine_exception.h"
#include "engine/foundation/streams/temporary_stream.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/records/blob_cache_stream.h"

namespace orlo::engine {

// The caller supplies the error code, so the same check can report a different number for each
// place that opens a value.
TZEMBLOBDescriptor NewBlobDescriptor(const TZEMFieldDef& field, std::int32_t zeroBlockSizeCode) {
    if (field.BlobBlockSize == 0) {
        throw EZEMException(zeroBlockSizeCode, "Stream block size = 0 is not allowed");
    }
    TZEMBLOBDescriptor descriptor;
    descriptor.BlockSize = field.BlobBlockSize;
    descriptor.CompressionAlgorithm = field.BlobCompressionAlgorithm;
    descriptor.CompressionLevel = field.BlobCompressionMode;
    return descriptor;
}

TZEMLocalBLOBStream::TZEMLocalBLOBStream(std::unique_ptr<TZEMTemporaryStream> packed,
                                         const TZEMBLOBDescriptor& descriptor, bool isNew,
                                         std::uint8_t* recordBuffer, std::uint8_t mode,
                                         std::int32_t fieldNo)
    : TZEMLocalBLOBStream(PackedBytes{nullptr, packed.get(), std::move(packed)}, descriptor, isNew,
                          recordBuffer, mode, fieldNo) {}

// The braced list takes the pointer before the move empties `packed`.
TZEMLocalBLOBStream::TZEMLocalBLOBStream(std::unique_ptr<TZEMBlobCacheStream> packed,
                                         const TZEMBLOBDescriptor& descriptor, bool isNew,
                                         std::uint8_t* recordBuffer, std::uint8_t mode,
                                         std::int32_t fieldNo)
    : TZEMLocalBLOBStream(PackedBytes{packed.get(), nullptr, std::move(packed)}, descriptor, isNew,
                          recordBuffer, mode, fieldNo) {}

// Members are initialized in declaration order, so packed_ already owns the stream when the
// dynamic_cast looks at it; packed.stream is empty by then. The compressed stream is made last
// because it keeps a reference to *packed_.
TZEMLocalBLOBStream::TZEMLocalBLOBStream(PackedBytes packed, const TZEMBLOBDescriptor& descriptor,
                                         bool isNew, std::uint8_t* recordBuffer, std::uint8_t mode,
                                         std::int32_t fieldNo)
    : Mode(mode),
      FieldNo(fieldNo),
      RecordBuffer(recordBuffer),
      packed_(std::move(packed.stream)),
      cacheStream_(KnownPackedStreamAllowed ? packed.cache
                                            : dynamic_cast<TZEMBlobCacheStream*>(packed_.get())),
      temporary_(packed.temporary) {
    stream_ = std::make_unique<TZEMCompressedBLOBStream>(*packed_, descriptor, isNew);
}

// The compressed stream goes first: it refers to the packed stream until its end.
TZEMLocalBLOBStream::~TZEMLocalBLOBStream() {
    stream_.reset();
    packed_.reset();
}

namespace {

// A block buffer of the default block size or less is kept: most values fit one.
constexpr std::size_t kKeptBufferBytes = 128 * 1024;

}  // namespace

// Call only when ReadsCache() is true; over a temporary stream cacheStream_ is nil. Both stream
// objects survive for Reopen.
void TZEMLocalBLOBStream::LetGo() {
    cacheStream_->Release();
    stream_->TrimBuffers(kKeptBufferBytes);
}

bool TZEMLocalBLOBStream::Restartable(const std::uint8_t* recordBuffer, std::int32_t fieldNo,
                                      bool memoryOnly) const {
    // The nil test comes before the two calls through temporary_, which is nil over a cache. The
    // record buffer is compared by address, not by content.
    return Mode == kModeWrite && temporary_ != nullptr && temporary_->InMemory() &&
           temporary_->MemoryOnly() == memoryOnly && RecordBuffer == recordBuffer &&
           FieldNo == fieldNo;
}

// Needs a temporary stream beneath, which Restartable establishes. The compressed stream gets its
// new descriptor only in Restart, so that must follow before the next use.
void TZEMLocalBLOBStream::Empty() {
    temporary_->SetSize(0);
    stream_->TrimBuffers(kKeptBufferBytes);
}

void TZEMLocalBLOBStream::Restart(const TZEMBLOBDescriptor& descriptor) {
    stream_->Restart(descriptor);
    // Without this, a new value that nobody wrote to would still count as changed and be stored.
    // Owner is cleared as well, so the object starts like a newly built one.
    Modified = false;
    Owner = nullptr;
}

void TZEMLocalBLOBStream::Reopen(std::shared_ptr<const TZEMBlobCache> cache,
                                 const TZEMBLOBDescriptor& descriptor) {
    // The cache is exchanged first, so that the compressed stream opens over the bytes its new
    // descriptor describes. Owner is left alone here, unlike in Restart.
    cacheStream_->Reset(std::move(cache));
    stream_->Reopen(descriptor);
    Modified = false;
}

std::int32_t TZEMLocalBLOBStream::Read(void* buffer, std::int32_t count) {
    return stream_->Read(buffer, count);
}

// The mode is tested before the compressed stream is touched, so a refused write leaves it
// unchanged. A successful write does not set Modified; the caller must, or the new bytes are not
// stored into the record.
std::int32_t TZEMLocalBLOBStream::Write(const void* buffer, std::int32_t count) {
    if (Mode == kModeRead) throw EZEMException(10115, "Cannot write to read only stream");
    return stream_->Write(buffer, count);
}

std::int64_t TZEMLocalBLOBStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return stream_->Seek(offset, origin);
}

// Same refusal as in Write but with its own code, so the two can be told apart although their
// texts are equal.
void TZEMLocalBLOBStream::SetSize(std::int64_t newSize) {
    if (Mode == kModeRead) throw EZEMException(10116, "Cannot write to read only stream");
    stream_->SetSize(newSize);
}

std::int64_t TZEMLocalBLOBStream::GetSize() {
    // The compressed stream answers here; the length of the bytes to be stored has to be asked of
    // Packed().
    return stream_->GetSize();
}

}  // namespace orlo::engine

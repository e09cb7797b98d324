/*
 * Sends reads, writes, seeks and size changes to whichever inner stream is live. Only Write checks
 * whether to move from memory to file, and it does so before writing, so no single write is split
 * between the two.
 */
#include "engine/foundation/streams/temporary_stream.h"

#include <algorithm>

namespace orlo::engine {

TZEMTemporaryStream::TZEMTemporaryStream(bool memoryOnly)
    : memoryOnly_(memoryOnly), memoryStream_(std::make_unique<TZEMMemoryStream>()) {}

TStream& TZEMTemporaryStream::Inner() {
    if (memoryStream_) return *memoryStream_;
    return *fileStream_;
}

void TZEMTemporaryStream::Spill() {
    std::unique_ptr<TZEMFileStream> file = TZEMFileStream::CreateTemporary();
    file->LoadFromStream(*memoryStream_);
    // The load has put the memory stream's position back, so it is still valid here. The members
    // change only after this succeeds; an exception leaves the memory stream in use.
    SetPositionChecked(*file, 10149, memoryStream_->Position());
    fileStream_ = std::move(file);
    memoryStream_.reset();
}

std::int32_t TZEMTemporaryStream::Write(const void* buffer, std::int32_t count) {
    // Past the threshold by appending, or by writing beyond the end after a seek.
    if (memoryStream_ && !memoryOnly_ &&
        std::max(memoryStream_->Size(), memoryStream_->Position()) + count > kThreshold) {
        // With size 1048570 and the position inside it, 6 more bytes reach exactly 1048576 and
        // stay in memory; 7 spill.
        Spill();
    }
    return Inner().Write(buffer, count);
}

std::int32_t TZEMTemporaryStream::Read(void* buffer, std::int32_t count) {
    return Inner().Read(buffer, count);
}

std::int64_t TZEMTemporaryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return Inner().Seek(offset, origin);
}

void TZEMTemporaryStream::SetSize(std::int64_t newSize) {
    Inner().SetSize(newSize);
}

const std::uint8_t* TZEMTemporaryStream::BytesInMemory(std::int64_t position, std::int32_t count) {
    return memoryStream_ ? memoryStream_->BytesInMemory(position, count) : nullptr;
}

std::int64_t TZEMTemporaryStream::GetSize() {
    return Inner().Size();
}

}  // namespace orlo::engine

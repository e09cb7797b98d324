/*
 * Copies streams chunk by chunk through one buffer, either this whole stream out or a range of a
 * source in, with progress after each chunk. The checked helpers move the bytes: they compare what
 * a stream reports with what was asked and turn a difference into an exception carrying the
 * caller's code. Both copies note the two positions first and put them back after the last chunk,
 * so an exception on the way leaves them where it struck.
 */
#include "engine/foundation/streams/stream.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

namespace {

constexpr const char* kReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";

// The bytes a copy of total bytes in chunks of blockSize needs at once: a small BLOB read
// through a stream of the default block size would otherwise zero 100 KB.
std::size_t ChunkBufferSize(std::int32_t blockSize, std::int64_t total) {
    // The minimum is taken in 64 bits: total 300 with block size 102400 gives 300 bytes, total 0
    // an empty buffer.
    return static_cast<std::size_t>(std::min<std::int64_t>(blockSize, total));
}

}  // namespace

void WriteBufferChecked(const void* buffer, std::int32_t count, TStream& stream,
                        std::int32_t errorCode) {
    // Taken before the call, because a partial write moves the position and the message names
    // where the write began.
    const std::int64_t position = stream.Position();
    const std::int32_t written = stream.Write(buffer, count);
    if (written != count) {
        throw EZEMException::CreateFmt(errorCode, kWriteMessage, position, stream.Size(), count,
                                       written);
    }
}

void ReadBufferChecked(void* buffer, std::int32_t count, TStream& stream, std::int32_t errorCode) {
    const std::int64_t position = stream.Position();
    const std::int32_t read = stream.Read(buffer, count);
    if (read != count) {
        throw EZEMException::CreateFmt(errorCode, kReadMessage, position, stream.Size(), count,
                                       read);
    }
}

void SetPositionChecked(TStream& stream, std::int32_t errorCode, std::int64_t position) {
    const std::int64_t old = stream.Position();
    // Both answers are checked: an in-memory seek outside the range returns the old position, so
    // asking for -1 from 10 yields 10 and raises.
    if (stream.Seek(position, TSeekOrigin::soBeginning) != position ||
        stream.Position() != position) {
        throw EZEMException::CreateFmt(errorCode,
                                       "Cannot set stream position to %d. Position = %d, Size = %d",
                                       position, old, stream.Size());
    }
}

const std::uint8_t* TZEMStream::BytesInMemory(std::int64_t, std::int32_t) {
    return nullptr;
}

void TZEMStream::DoProgress(double percent) {
    // Calling an empty std::function would throw, so a stream without a handler skips the event.
    if (onProgress_) onProgress_(*this, percent);
}

void TZEMStream::SaveToStream(TStream& dest) {
    // A chunk of 0 bytes would never advance the loop below.
    if (blockSize_ <= 0) throw EZEMException(10418, "Stream block size = 0 is not allowed");
    const std::int64_t ownPosition = Position();
    const std::int64_t destPosition = dest.Position();
    SetPosition(0);
    DoProgress(0);
    const std::int64_t size = Size();
    std::vector<unsigned char> buffer(ChunkBufferSize(blockSize_, size));
    for (std::int64_t copied = 0; copied < size;) {
        const auto chunk =
            static_cast<std::int32_t>(std::min<std::int64_t>(blockSize_, size - copied));
        ReadBufferChecked(buffer.data(), chunk, *this, 10146);
        WriteBufferChecked(buffer.data(), chunk, dest, 10147);
        copied += chunk;
        // The loop runs only for size above 0, so the division is defined. Size 250000 in blocks
        // of 102400 reports 40.96, 81.92 and 100.
        DoProgress(static_cast<double>(copied) / static_cast<double>(size) * 100);
    }
    SetPosition(ownPosition);
    // dest ends at the start of the copied bytes, not behind them; a caller that appends more has
    // to seek first.
    dest.SetPosition(destPosition);
    DoProgress(100);
}

void TZEMStream::LoadFromStream(TStream& source) {
    LoadFromStreamRange(source, 0, source.Size());
}

void TZEMStream::LoadFromStreamRange(TStream& source, std::int64_t startPosition,
                                     std::int64_t count) {
    if (blockSize_ <= 0) throw EZEMException(10419, "Stream block size = 0 is not allowed");
    std::int64_t end = 0;
    if (count < 0 || __builtin_add_overflow(startPosition, count, &end)) {
        throw EZEMException::CreateFmt(10148, kReadMessage, startPosition, source.Size(),
                                       blockSize_, 0);
    }
    const std::int64_t sourcePosition = source.Position();
    const std::int64_t ownPosition = Position();
    // Comes before SetSize(0), so a start position the source refuses leaves the present content
    // untouched.
    SetPositionChecked(source, 10148, startPosition);
    SetSize(0);
    SetPosition(0);
    DoProgress(0);
    std::vector<unsigned char> buffer(ChunkBufferSize(blockSize_, count));
    const std::int64_t sourceSize = source.Size();
    for (std::int64_t at = startPosition; at < end;) {
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(blockSize_, end - at));
        ReadBufferChecked(buffer.data(), chunk, source, 10148);
        WriteBufferChecked(buffer.data(), chunk, *this, 10149);
        at += chunk;
        // The percentage is the place in the whole source, not the share of count: bytes 500 to
        // 750 of 1000 end the loop at 75.
        DoProgress(static_cast<double>(at) / static_cast<double>(sourceSize) * 100);
    }
    source.SetPosition(sourcePosition);
    SetPosition(ownPosition);
    DoProgress(100);
}

}  // namespace orlo::engine

// A stream over an open file descriptor (opened close-on-exec), closed when the stream is
// destroyed. A temporary file has no name once opened: it is private to this process and
// vanishes with its descriptor, also when the process dies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/streams/stream.h"

namespace orlo::engine {

class TZEMFileStream : public TZEMStream {
  public:
    // Mode kCreate creates the file for reading and writing, replacing an existing one; a
    // Temporary file is made mode 0600, not followed through a symbolic link, and unlinked
    // at once. Any other mode opens an existing file, its low two bits the access (0 read,
    // 1 write, 2 both). Failures raise 10104 (create) or 10105 (open).
    static constexpr std::uint16_t kCreate = 0xFFFF;
    TZEMFileStream(const std::string& fileName, std::uint16_t mode, bool temporary);

    // A new private temporary file in the system's temporary folder that never has a name
    // anyone else could open (O_TMPFILE, or a random name unlinked at once). Raises 10104.
    static std::unique_ptr<TZEMFileStream> CreateTemporary();

    ~TZEMFileStream() override;
    TZEMFileStream(const TZEMFileStream&) = delete;
    TZEMFileStream& operator=(const TZEMFileStream&) = delete;

    // One whole transfer each: partial transfers and interrupted calls are continued; a
    // failure ends it and counts what was moved before.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Cuts or extends the file (extension reads as zeros); a system failure raises
    // std::system_error. The position becomes min(old position, newSize).
    void SetSize(std::int64_t newSize) override;
    std::int64_t GetSize() override;

    int Handle() const { return handle_; }
    const std::string& FileName() const { return fileName_; }
    std::uint16_t Mode() const { return mode_; }
    bool Temporary() const { return temporary_; }

  private:
    TZEMFileStream(int handle, std::string fileName);

    int handle_ = -1;
    std::string fileName_;
    std::uint16_t mode_ = kCreate;
    bool temporary_ = true;
};

// The system's temporary folder ($TMPDIR when set, else /tmp).
std::string TemporaryFolder();

// Creates a new empty file of mode 0600 with a unique, unguessable name "ZEM<random>.tmp" in
// the temporary folder and returns its full name. Raises 10104 when none can be made.
std::string MakeTemporaryFileName();

}  // namespace orlo::engine

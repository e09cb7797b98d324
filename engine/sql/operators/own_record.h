// TZEMOwnRecord: a record buffer of a cursor's own for a scope. The cursor works on it as its
// current record while the scope lasts; its buffer before is put back and the own one freed
// as the scope ends, on every path.
#pragma once

#include <cstdint>

namespace orlo::engine {

class TZEMLocalCursor;

class TZEMOwnRecord {
  public:
    explicit TZEMOwnRecord(TZEMLocalCursor& cursor);
    ~TZEMOwnRecord();
    TZEMOwnRecord(const TZEMOwnRecord&) = delete;
    TZEMOwnRecord& operator=(const TZEMOwnRecord&) = delete;

    std::uint8_t* Buffer() const { return buffer_; }

  private:
    TZEMLocalCursor& cursor_;
    std::uint8_t* const before_;
    std::uint8_t* buffer_ = nullptr;
};

}  // namespace orlo::engine

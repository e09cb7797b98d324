// The navigation request that every get-record operation of a record manager, an index
// and a table object takes.
#pragma once

#include <cstdint>

#include "engine/foundation/search/record_id.h"

namespace orlo::engine {

// What a navigation request asks for.
enum TZEMGetRecordMode : std::uint8_t {
    grmCurrent = 0,
    grmNext = 1,
    grmPrior = 2,
};

// What a navigation request answers.
enum TZEMGetRecordResult : std::uint8_t {
    grOK = 0,        // a record was read
    grBOF = 1,       // the beginning was reached
    grEOF = 2,       // the end was reached (also every answer of an empty table)
    grNoRecord = 3,  // the current record no longer exists
};

// What a listing of the records a walk of next reads from before the first gives.
enum class TZEMMatchListing : std::uint8_t {
    Listed,      // every record, in the walk's order
    NotPlanned,  // none: the walk reads them
    NotRead,     // none: the table could not be read (the walk's first read gives grNoRecord)
};

// Rules every implementation keeps:
// (1) BeforeFirst set: next reads the first record, prior answers grBOF, current grNoRecord;
// (2) AfterLast set: prior reads the last record, next answers grEOF, current grNoRecord;
// (3) from a record, next past the last answers grEOF and prior before the first grBOF;
// (4) an empty table answers grEOF to every request;
// (5) a read (grOK) updates RecordID, fills RecordBuffer and clears both position flags;
// (6) an answer of grEOF or grBOF leaves RecordID and the flags where the same request
//     answers it again.
struct TZEMNavigationInfo {
    std::uint8_t GetMode = grmCurrent;
    std::int32_t IndexID = -1;  // object id of the index whose order is used; -1 physical
    TZEMRecordID RecordID{};    // in: the current record; out: the record reached
    std::uint8_t* RecordBuffer = nullptr;  // memory record buffer that receives the record
    bool BeforeFirst = false;
    bool AfterLast = false;
    std::uint8_t Result = grOK;
};

}  // namespace orlo::engine

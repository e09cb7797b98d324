// Whether a cursor's filter answers by the record alone: evaluated again on an unchanged
// record it gives the same answer, so an answer kept from before (a complete bitmap's) may
// stand in for it. The SQL processor registers the check with its parser at start-up; until
// then no filter is known to.
#pragma once

namespace orlo::engine {

class TZEMCursor;
class TZEMCursorExpression;

using TZEMRecordAloneCheck = bool (*)(const TZEMCursorExpression& filter);

// Installs the check (nil: none known to answer by the record alone).
void RegisterRecordAloneCheck(TZEMRecordAloneCheck check);
bool AnswersByRecordAlone(const TZEMCursorExpression& filter);
// Whether both of the cursor's filters (those it has) answer by the record alone; kept in
// its RecordAloneNote for the filters asked.
bool CursorFiltersAnswerByRecordAlone(TZEMCursor& cursor);

}  // namespace orlo::engine

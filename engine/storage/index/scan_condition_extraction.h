// Index conditions of a search taken from its expressions: collected from the predicates
// of each expression entry, extended over further key columns of their index, and the
// predicates that the chosen conditions answer detached from their expressions (and put
// back afterwards) so that they are not checked twice.
#pragma once

#include <cstdint>

namespace orlo::engine {

class TZEMIndexDefs;
class TZEMScanSearchConditionArray;

void ExtractConditions(TZEMScanSearchConditionArray& conditions, TZEMIndexDefs* indexDefs,
                       std::int32_t sessionId);
void DetachUsedPredicates(TZEMScanSearchConditionArray& conditions, std::int32_t index1,
                          std::int32_t index2);
// Puts back every predicate the two conditions took, each once even when both conditions
// were built from it.
void ReattachUsedPredicates(TZEMScanSearchConditionArray& conditions, std::int32_t index1,
                            std::int32_t index2);

// Records that searches read and tested against the predicates no index range answered,
// over the whole process: a search answered by a key range tests none outside its range.
void CountScanRecordTested();
std::int64_t ScanRecordsTested();

}  // namespace orlo::engine

// The index manager's work on its definitions.
#include "engine/storage/index_manager.h"

namespace orlo::engine {

void TZEMBaseIndexManager::RenameFieldInIndexes(const std::string& oldName,
                                                const std::string& newName) {
    for (std::int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
        // Bound by reference, so the assignment changes the stored definition; with a copy the
        // index would keep the old field name.
        for (TZEMIndexColumn& column : IndexDefs.GetIndexDef(i)->Columns) {
            if (SameMetaName(column.FieldName, oldName)) column.FieldName = newName;
        }
    }
}

}  // namespace orlo::engine

// Reading a scratch query's result: the query is opened, read and closed again on every
// path, so the next user of the shared query finds it closed.
#pragma once

#include "engine/components/query.h"

namespace orlo::console {

// Opens the query (its text and parameters set), runs `read` and closes the query, also
// when the read fails; returns what `read` returned.
template <typename Read>
auto ReadAndClose(engine::TZEMQuery& query, Read read) {
    try {
        query.Open();
        auto result = read();
        query.Close();
        return result;
    } catch (...) {
        query.Close();
        throw;
    }
}

}  // namespace orlo::console

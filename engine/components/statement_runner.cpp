// The registration point of the SQL layer.
#include "engine/components/statement_runner.h"

#include <atomic>

#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {

namespace {

std::atomic<TZEMStatementLayer*> g_layer{nullptr};

}  // namespace

TZEMStatementLayer* RegisterStatementLayer(TZEMStatementLayer* layer) {
    return g_layer.exchange(layer);
}

TZEMStatementLayer& StatementLayer() {
    // The pointer is read once into a local, so the null check and the returned reference concern
    // the same layer even when another thread registers a different one in between.
    TZEMStatementLayer* layer = g_layer.load();
    if (layer == nullptr) throw EZEMException(30040, "Not implemented yet: SQL statements");
    return *layer;
}

}  // namespace orlo::engine

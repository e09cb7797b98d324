// TZEMStatementRunner: what the query component needs of the SQL layer, which sits above
// the components: a runner made for one query over its SQL text runs the whole text and
// hands back the last statement's result. The SQL layer registers itself at start-up;
// the cursor a run hands back belongs to the runner and lives until its next run or its
// destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orlo::engine {

class TZEMLocalCursor;
class TZEMQuery;
class TZEMVariant;

class TZEMStatementRunner {
  public:
    virtual ~TZEMStatementRunner() = default;

    // The parameters of the next run, by name in the order of the text; a new parameter
    // starts as a null without a type.
    virtual void ClearParams() = 0;
    virtual TZEMVariant& AddParam(const std::string& name) = 0;
    // Runs every statement; the last one's result cursor on its first record, or nil.
    virtual TZEMLocalCursor* Run() = 0;
    // Whether the last query statement's result cannot be edited.
    virtual bool ResultReadOnly() const = 0;
    // The rows the statements of the last run changed.
    virtual std::int64_t RowsAffected() const = 0;
    // Frees what the last run left (its statements, their result cursors and whatever they
    // hold) as freeing the runner would, leaving it as it was made.
    virtual void EndRun() = 0;
};

// The SQL layer as the query component sees it.
class TZEMStatementLayer {
  public:
    virtual ~TZEMStatementLayer() = default;
    // A runner for the query over sql; lexical errors wait for the run.
    virtual std::unique_ptr<TZEMStatementRunner> CreateRunner(TZEMQuery& query,
                                                              const std::string& sql,
                                                              bool requestLive, bool inMemory) = 0;
    // The parameters sql refers to, as a run binds them: in order of first use, once each.
    virtual std::vector<std::string> ParameterNames(const std::string& sql) = 0;
};

// Installs the layer (nil removes it; not owned) and returns the one it replaces.
TZEMStatementLayer* RegisterStatementLayer(TZEMStatementLayer* layer);
// The registered layer; none raises 30040.
TZEMStatementLayer& StatementLayer();

}  // namespace orlo::engine

// TZEMDDLTableManipulation: the base of the statements that define one table, holding the
// table reference, the column definitions as written (TSQLFieldDef: every setting carries a
// "given" flag and only given settings reach a table) and the index entries; the parsers of
// column and index elements; and the table component a statement works through, freed
// with its database component after the statement on every path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database.h"
#include "engine/components/table.h"
#include "engine/foundation/values/variant.h"
#include "engine/sql/statements/sql_command.h"

namespace orlo::engine {

// One column as written.
class TSQLFieldDef {
  public:
    std::string Name;
    bool IfNotExists = false;

    bool DataTypeGiven = false, SizeGiven = false, RequiredGiven = false;
    bool IncrementGiven = false, InitialValueGiven = false, AutoincMinGiven = false;
    bool AutoincMaxGiven = false, CycledGiven = false;
    bool BlobBlockSizeGiven = false, CompressionAlgorithmGiven = false;
    bool CompressionModeGiven = false;
    bool DefaultGiven = false, MinValueGiven = false, MaxValueGiven = false;

    std::uint8_t DataType = 0;
    std::int32_t Size = 0;
    bool Required = false;
    std::int64_t Increment = 1, InitialValue = 0, AutoincMin = 0, AutoincMax = 0;
    bool Cycled = false;
    std::int32_t BlobBlockSize = 0;
    std::uint8_t CompressionAlgorithm = 0, CompressionMode = 0;
    TZEMVariant DefaultValue, MinValue, MaxValue;

    // Writes the given settings (and the name) over def.
    void ApplyTo(TZEMAdvFieldDef& def) const;
};

using TSQLFieldDefs = std::vector<std::unique_ptr<TSQLFieldDef>>;

struct TSQLIndexColumn {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

struct TSQLIndexEntry {
    std::string Name;
    bool Unique = false;
    bool Primary = false;
    std::vector<TSQLIndexColumn> Columns;
};

// True when the token is an unquoted word (a name or a reserved word) spelt upper in any
// letter case.
bool IsWord(const TToken& token, std::string_view upper);

// ASC, DESC, CASE or NOCASE after an index column set on column (the last word wins);
// false for any other token.
bool ApplyOrderWord(const TToken& token, TSQLIndexColumn& column);

// A statement's own table component and the database component of a named file; the
// table goes first (it works through the database), also after an error.
struct TTableComponents {
    std::unique_ptr<TZEMDatabase> database;
    std::unique_ptr<TZEMTable> table;
    TTableComponents() = default;
    TTableComponents(const TTableComponents&) = delete;
    TTableComponents& operator=(const TTableComponents&) = delete;
    ~TTableComponents() { Free(); }
    void Free() {
        table.reset();
        database.reset();
    }
};

// Runs action; any error it raises becomes code with message ("%s" the error's message).
void RunWrapped(std::int32_t code, std::string_view message, const std::function<void()>& action);

class TZEMDDLTableManipulation : public TZEMSQLCommand {
  public:
    using TZEMSQLCommand::TZEMSQLCommand;
    ~TZEMDDLTableManipulation() override;

    // What a statement read (for callers and tests).
    const TSQLFieldDefs& FieldDefs() const { return fieldDefs_; }
    const std::vector<TSQLIndexEntry>& Indexes() const { return indexes_; }
    const std::string& TableName() const { return tableName_; }
    const std::string& DatabaseFile() const { return databaseFile_; }

  protected:
    // The table reference from the current token; none raises blankCode "Blank SQL command".
    void ParseTableReference(std::int32_t blankCode);
    // "(" element {, element} ")" with the lexer after the ")"; columnsOnly refuses table
    // indexes (MODIFY).
    void ParseElementList(bool columnsOnly);
    // 30246 at any token left in the statement.
    void RefuseTokensLeft();

    // The table component over the reference (and a database component for a named file),
    // to be freed by FreeTable; with fillDefs its AdvFieldDefs hold the column definitions.
    TZEMTable& MakeTable(bool fillDefs);
    void FreeTable();
    // Frees the table component (and its database component) when the statement ends.
    struct TableScope {
        TZEMDDLTableManipulation& command;
        ~TableScope() { command.FreeTable(); }
    };
    // The index entries into the table's AdvIndexDefs and RestructureIndexDefs, its
    // framework IndexDefs cleared.
    void MakeIndexDefinitions(TZEMTable& table) const;

    TSQLFieldDefs fieldDefs_;
    std::vector<TSQLIndexEntry> indexes_;
    std::string databaseFile_, tableName_, password_, alias_;
    bool inMemory_ = false;

  private:
    void ParseElement(bool columnsOnly);
    void ParseColumnDefinition();
    void ParseTableIndex();
    void ParseSize(TSQLFieldDef& def);
    void ParseAutoincOptions(TSQLFieldDef& def);
    void ParseColumnOptions(TSQLFieldDef& def);
    void ParseDefault(TSQLFieldDef& def);
    // A signed number or a quoted text after MINVALUE / MAXVALUE.
    void ParseBound(TZEMVariant& bound);
    std::int64_t ParseInteger(std::int32_t endCode);
    void AddColumnIndex(const std::string& column, bool primary);

    TTableComponents components_;
};

}  // namespace orlo::engine

// TZEMExportToSqlOptions: what the SQL script export of a table writes (structure, a DROP
// TABLE before it, BLOB settings, data, column names in the INSERTs). The table component
// owns one; the values are plain flags.
#pragma once

namespace orlo::engine {

class TZEMExportToSqlOptions {
  public:
    void Assign(const TZEMExportToSqlOptions& source) { *this = source; }

    bool Structure = true;
    bool AddDropTable = true;
    bool BlobSettings = false;
    bool Data = false;
    bool FieldNamesInInserts = false;
};

}  // namespace orlo::engine

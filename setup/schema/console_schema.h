// The console database's schema: 15 CREATE TABLE statements, each ended by ";", in
// descending order of table name, in the form the table export writes (the reserved
// words TRANSACTION and ORDER in apostrophes). Embedded from console_schema.sql.
#pragma once

#include <string_view>

namespace orlo::setup {

// The script's text, exactly the bytes of console_schema.sql.
std::string_view ConsoleSchemaScript();

}  // namespace orlo::setup

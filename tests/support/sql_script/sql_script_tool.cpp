// A test-only program: runs the SQL script on standard input through a query component on
// the database file named first (created when missing; "--multi-user" second opens it
// shared) and prints the outcome in the runner's stable form. Exit code 0, or 1 on an error.
#include <iostream>
#include <iterator>
#include <string>

#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "tests/support/sql_script/sql_script.h"

int main(int argc, char** argv) {
    const std::string multiUser = argc > 2 ? argv[2] : "";
    if (argc < 2 || argc > 3 || (argc == 3 && multiUser != "--multi-user")) {
        std::cerr << "usage: " << argv[0] << " <database file> [--multi-user] < script.sql\n";
        return 2;
    }
    orlo::engine::TZEMEngineGuard engine;
    orlo::engine::RegisterSqlExpressionParser();
    const std::string sql{std::istreambuf_iterator<char>(std::cin),
                          std::istreambuf_iterator<char>()};
    const orlo::test::SqlScriptResult result =
        orlo::test::RunSqlScript(argv[1], sql, !multiUser.empty());
    std::cout << orlo::test::FormatSqlScriptResult(result);
    return result.ErrorCode == 0 ? 0 : 1;
}

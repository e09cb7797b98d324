# Writes OUTPUT, a C++ source defining orlo::setup::ConsoleSchemaScript() as the bytes of
# INPUT. The bytes go in as a hex array, so no character of the script needs escaping.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from console_schema.sql by embed_text.cmake: do not edit.
#include \"setup/schema/console_schema.h\"

namespace orlo::setup {
namespace {
constexpr char kScript[] = {${bytes} 0};
}  // namespace

std::string_view ConsoleSchemaScript() {
    return std::string_view(kScript, ${size});
}

}  // namespace orlo::setup
")

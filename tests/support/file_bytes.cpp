/*
 * Moves whole files in and out of strings through binary streams, so that bytes such as line ends
 * pass unchanged.
 */
#include "tests/support/file_bytes.h"

#include <fstream>
#include <iterator>

namespace orlo::test {

std::string ReadFileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

}  // namespace orlo::test

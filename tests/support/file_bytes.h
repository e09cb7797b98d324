// Whole files as bytes, for tests that compare a file with what it must hold.
#pragma once

#include <string>

namespace orlo::test {

// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& name);
// Creates or replaces the file with exactly these bytes.
void WriteFileBytes(const std::string& name, const std::string& bytes);

}  // namespace orlo::test

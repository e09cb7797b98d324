// A test fixture whose fresh folder is also $TMPDIR while the test runs (the old value is
// restored afterwards), so that code which makes temporary files is watched in a folder of
// its own; and the check that an open file is private to the process.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

namespace orlo::test {

class TmpdirFixture : public ::testing::Test {
  protected:
    TmpdirFixture();
    ~TmpdirFixture() override;

    // Names in the folder right now.
    std::size_t Entries() const;

    TempFolder folder;

  private:
    std::optional<std::string> oldTmpdir_;
};

// The descriptor's file has no name left (nobody can open it), mode 0600, close-on-exec.
void ExpectPrivateFile(int fd);

}  // namespace orlo::test

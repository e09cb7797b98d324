/*
 * Points TMPDIR at the fixture's own folder for the length of a test and checks descriptors of
 * unlinked files.
 */
#include "tests/support/tmpdir_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace orlo::test {

TmpdirFixture::TmpdirFixture() {
    if (const char* old = std::getenv("TMPDIR")) oldTmpdir_ = old;
    // The member folder is already built here, so it lies under the old TMPDIR.
    setenv("TMPDIR", folder.Path().c_str(), 1);
}

TmpdirFixture::~TmpdirFixture() {
    if (oldTmpdir_) {
        setenv("TMPDIR", oldTmpdir_->c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

std::size_t TmpdirFixture::Entries() const {
    namespace fs = std::filesystem;
    // Counts direct entries only: a subfolder is one, whatever it holds.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator{}));
}

void ExpectPrivateFile(int fd) {
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u) << "unlinked: nobody can open it by name";
    // The mask drops the file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace orlo::test

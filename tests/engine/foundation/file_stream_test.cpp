/*
 * Exercises TZEMFileStream on real files in a directory of the fixture's own: creating, reopening,
 * cutting and extending, seeking, failing to open, and temporary files. Streams are closed by
 * their destructors, so scopes and unnamed objects decide when a file is released.
 */
#include "engine/foundation/streams/file_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/foundation/errors/engine_exception.h"
#include "tests/support/engine_error.h"
#include "tests/support/tmpdir_fixture.h"

namespace orlo::engine {
namespace {

namespace fs = std::filesystem;

using test::RaisedEngineError;

class TZEMFileStreamTest : public test::TmpdirFixture {
  protected:
    // The folder belongs to the base class, which is constructed first, so its path is ready when
    // this member is initialised.
    fs::path dir = folder.Path();
};

TEST_F(TZEMFileStreamTest, WritesAFileThatReadsBackAfterReopening) {
    const std::string name = (dir / "data.bin").string();
    {
        // The inner scope closes this stream before the file is opened again for reading.
        TZEMFileStream out(name, TZEMFileStream::kCreate, false);
        WriteBufferChecked("hello world", 11, out, 1);
        EXPECT_EQ(out.Size(), 11);
        // The position stood at 11, beyond the new end, and is pulled back to 5.
        out.SetSize(5);  // cut
        EXPECT_EQ(out.Position(), 5);
    }
    TZEMFileStream in(name, 0x40 | 0, false);  // read, deny none
    // The zeroed buffer ends the five bytes read with a NUL, which the string comparison needs.
    char text[8] = {};
    EXPECT_EQ(in.Read(text, 8), 5) << "a read at the end of the file is short";
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(in.Write("x", 1), 0) << "opened for reading only";

    TZEMFileStream again(name, TZEMFileStream::kCreate, false);
    EXPECT_EQ(again.Size(), 0) << "create replaces the existing file";
}

TEST_F(TZEMFileStreamTest, GapsReadAsZerosAndNegativePositionsAreRefused) {
    TZEMFileStream s((dir / "gap.bin").string(), TZEMFileStream::kCreate, false);
    WriteBufferChecked("ab", 2, s, 1);
    // 2 - 3 would be -1, so the seek is refused and answers with the unchanged position.
    EXPECT_EQ(s.Seek(-3, TSeekOrigin::soCurrent), 2);
    // Seeking past the end is allowed: 2 + 6 = 8. The write there leaves bytes 2 to 7 as a gap and
    // makes the size 9, and SetSize then adds bytes 9 to 11.
    EXPECT_EQ(s.Seek(6, TSeekOrigin::soEnd), 8);
    WriteBufferChecked("c", 1, s, 1);
    s.SetSize(12);  // extension
    s.SetPosition(0);
    unsigned char all[12];
    ReadBufferChecked(all, 12, s, 1);
    const unsigned char expected[12] = {'a', 'b', 0, 0, 0, 0, 0, 0, 'c', 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(all, expected, 12));
    EXPECT_THROW(s.SetSize(-1), std::system_error);
}

TEST_F(TZEMFileStreamTest, FailuresToCreateOrOpenRaiseWithTheName) {
    // The parent directory does not exist, so creating and opening both fail.
    const std::string missing = (dir / "none" / "x.tmp").string();
    EXPECT_EQ(std::string(RaisedEngineError([&] {
                              TZEMFileStream(missing, TZEMFileStream::kCreate, true);
                          }).what()),
              "Cannot create file. FileName = " + missing + " - Native error: 10104");
    EXPECT_EQ(std::string(RaisedEngineError([&] { TZEMFileStream(missing, 2, false); }).what()),
              "Cannot open file. FileName = " + missing + ", Mode = 2 - Native error: 10105");
    const std::string present = (dir / "p").string();
    // This unnamed stream creates the file and closes it at once, so the failure below comes from
    // the mode and not from a missing file.
    TZEMFileStream(present, TZEMFileStream::kCreate, false);
    EXPECT_EQ(RaisedEngineError([&] { TZEMFileStream(present, 3, false); }).NativeError(), 10105)
        << "access bits 3 name no access";
}

TEST_F(TZEMFileStreamTest, TemporaryFilesArePrivateAndNamelessOnceOpen) {
    // The call also creates the file, which is why its permissions can be read and two calls leave
    // two entries.
    const std::string name = MakeTemporaryFileName();
    EXPECT_EQ(fs::path(name).parent_path(), dir);
    EXPECT_EQ(fs::path(name).filename().string().rfind("ZEM", 0), 0u);
    EXPECT_EQ(fs::path(name).extension(), ".tmp");
    EXPECT_EQ(fs::status(name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(MakeTemporaryFileName(), name);
    EXPECT_EQ(Entries(), 2u);

    TZEMFileStream named(name, TZEMFileStream::kCreate, true);
    // Opening as temporary removes the name, so the file can be examined only through its handle.
    test::ExpectPrivateFile(named.Handle());
    EXPECT_FALSE(fs::exists(name));
    WriteBufferChecked("spill", 5, named, 1);
    EXPECT_EQ(named.Size(), 5);

    auto anonymous = TZEMFileStream::CreateTemporary();
    test::ExpectPrivateFile(anonymous->Handle());
    EXPECT_EQ(Entries(), 1u) << "only the second name made above";

    // The link points to a file that does not exist; following it would create the target, which
    // the last check rules out.
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(RaisedEngineError([&] {
                  TZEMFileStream((dir / "link").string(), TZEMFileStream::kCreate, true);
              }).NativeError(),
              10104)
        << "a temporary file is never created through a symbolic link";
    EXPECT_FALSE(fs::exists(dir / "target"));
}

}  // namespace
}  // namespace orlo::engine

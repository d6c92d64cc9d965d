// The lab's password file and its hashes.
#include "web/lab/password_file.h"

#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace qv::lab {
namespace {

// Checks hashing, the text format and the file on disk with real yescrypt hashes, made afresh by
// hash_password. As salts are random, the tests compare a hash by its prefix or through
// verify_password, not with a fixed string. The disk tests work in a temporary directory and
// follow one file from absent to written and read back.
TEST(PasswordHash, IsSaltedYescryptAndChecksOnlyItsPassword) {
  const std::string a = hash_password("correct horse");
  const std::string b = hash_password("correct horse");
  ASSERT_EQ(a.rfind("$y$", 0), 0u) << a;
  EXPECT_NE(a, b) << "the same password must get another salt";
  EXPECT_EQ(a.find("correct"), std::string::npos);
  EXPECT_TRUE(verify_password("correct horse", a));
  EXPECT_TRUE(verify_password("correct horse", b));
  for (const char* wrong : {"correct horsE", "correct horse ", "", "correct"}) EXPECT_FALSE(verify_password(wrong, a));
  EXPECT_FALSE(verify_password("x", ""));
  EXPECT_FALSE(verify_password("x", "*"));
}

TEST(PasswordFile, ParsesFormatsAndRefusesBrokenLines) {
  std::string error;
  const std::string h = hash_password("pw123456");
  const std::optional<PasswordEntries> e = parse_password_file("# comment\nanna:" + h + "\n\nboris:" + h + "\n", error);
  ASSERT_TRUE(e) << error;
  EXPECT_EQ(e->size(), 2u);
  EXPECT_EQ(e->at("boris"), h);
  EXPECT_EQ(parse_password_file(format_password_file(*e), error), e);
  // In order: no colon, a hash without '$', a name that is no login name, and a name given twice.
  // Each must also name its line in the error.
  for (const std::string& bad : std::vector<std::string>{"anna\n", "anna:plain\n", "../x:" + h + "\n", "anna:" + h + "\nanna:" + h + "\n"}) {
    EXPECT_FALSE(parse_password_file(bad, error)) << bad;
    EXPECT_NE(error.find("line "), std::string::npos) << bad;
  }
}

class PasswordFileOnDisk : public testing_support::TempDirTest {};

TEST_F(PasswordFileOnDisk, IsWrittenWholeForItsOwnerOnly) {
  const std::string path = this->path("passwd");
  std::string error;
  // Read before the first write, so this is the missing file's path and not an empty file's.
  EXPECT_EQ(read_password_file(path, error)->size(), 0u) << "a file that is not there holds no one";
  PasswordEntries e{{"anna", hash_password("secret99")}};
  ASSERT_TRUE(write_password_file(path, e, error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_password_file(path, error), e);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("secret99"), std::string::npos);
  // The new file was renamed, not copied, so nothing stays under its temporary name.
  EXPECT_EQ(stat((path + ".new").c_str(), &st), -1);
}

}  // namespace
}  // namespace qv::lab

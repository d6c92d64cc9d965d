// Bounded reads: only regular files, never past the bound, no wait on a FIFO.
#include "platform/core/file_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

class FileBytesTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's files. SetUp
  // still clears the directory, as an aborted run may have left one under a reused id.
  fs::path dir = fs::temp_directory_path() / ("qv_file_bytes_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string put(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its path is returned. Binary mode keeps the line ends as given.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
};

TEST_F(FileBytesTest, WhatIsNoRegularFileReadsAsMissing) {
  fs::create_directories(dir / "a_directory");
  ASSERT_EQ(::mkfifo((dir / "a_fifo").c_str(), 0600), 0);  // no writer: an open that waits never returns
  // The link itself can be opened, so this case depends on the type check made after opening. The
  // dangling link below already fails to open.
  fs::create_symlink("/dev/zero", dir / "endless");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char* name : {"a_directory", "a_fifo", "endless", "dangling", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_regular_file((dir / name).string(), 1 << 20).has_value());
  }
  EXPECT_FALSE(read_regular_file("/dev/zero", 1 << 20).has_value());
}

TEST_F(FileBytesTest, ARegularFileOrALinkToOneReadsUpToTheBound) {
  std::string text = put("text", "line 1\r\nline 2\nline 3");
  fs::create_symlink(dir / "text", dir / "link");
  for (const std::string& path : {text, (dir / "link").string()}) {
    auto whole = read_regular_file(path, 100);
    ASSERT_TRUE(whole.has_value()) << path;
    EXPECT_EQ(whole->bytes, "line 1\r\nline 2\nline 3");
    EXPECT_FALSE(whole->cut);
    EXPECT_EQ(whole_lines(*whole), "line 1\r\nline 2\nline 3") << "a whole file keeps its last line";
  }
  auto exact = read_regular_file(text, 22);
  ASSERT_TRUE(exact.has_value());
  EXPECT_FALSE(exact->cut) << "a file of exactly the bound is whole";

  auto cut = read_regular_file(text, 12);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->bytes, "line 1\r\nline");
  EXPECT_TRUE(cut->cut);
  EXPECT_EQ(whole_lines(*cut), "line 1\r\n") << "the line the bound cuts is dropped";
  EXPECT_EQ(whole_lines(FileBytes{"no line end", true}), "");

  // With pieces of 64 KiB, 300 KiB takes at least five reads, so this checks that each piece is
  // appended after the one before.
  std::string big(300 * 1024, 'x');  // larger than one piece of the read
  auto large = read_regular_file(put("big", big), 1 << 20);
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->bytes, big);
  // An empty file is a result without bytes, unlike a missing one, which gives nullopt.
  EXPECT_TRUE(read_regular_file(put("empty", ""), 10)->bytes.empty());
}

// A file kept aside from the work directory is read from what lies there,
// never from where a link planted there points.
TEST_F(FileBytesTest, TheFileItselfIsReadButNoLinkInItsPlace) {
  std::string text = put("text", "model");
  // The target is a readable regular file, so only the link itself can be the reason for the
  // refusal below.
  fs::create_symlink(dir / "text", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  auto read = read_regular_file_itself(text, 100);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bytes, "model");
  for (const char* name : {"link", "dangling", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_regular_file_itself((dir / name).string(), 100).has_value());
  }
  // Refusing links does not replace the check for a regular file: a directory named directly is
  // still turned away.
  fs::create_directories(dir / "a_directory");
  EXPECT_FALSE(read_regular_file_itself((dir / "a_directory").string(), 100).has_value());
}

// A replacement is whole or not at all, never written through a link, and
// has the mode asked for; what stands in its way is said, and nothing left.
TEST_F(FileBytesTest, AReplacementLeavesTheOldFileOrTheNewOneAndNoLinkFollowed) {
  const std::string target = put("catalogue", "old");
  put("elsewhere", "another's");
  ASSERT_TRUE(replace_file(target, "new", 0640));
  EXPECT_EQ(read_regular_file(target, 64)->bytes, "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777 & ~0640u, 0u);
  fs::remove(target);
  fs::create_symlink(dir / "elsewhere", target);
  ASSERT_TRUE(replace_file(target, "newer", 0644));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read_regular_file((dir / "elsewhere").string(), 64)->bytes, "another's");
  fs::remove(target);
  fs::create_directories(target);
  EXPECT_FALSE(replace_file(target, "x", 0644));
  EXPECT_FALSE(replace_file((dir / "missing/x").string(), "x", 0644));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u) << "no scratch file is left beside";
}

}  // namespace
}  // namespace qv::platform

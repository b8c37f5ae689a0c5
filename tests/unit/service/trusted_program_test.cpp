#include "service/trusted_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The rule wants every directory above a program closed to others, which a
// temporary directory under /tmp never is; the build tree is.
class TrustedProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::string(KORVATH_TEST_BINARY_DIR) + "/trust-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::permissions(root_, fs::perms(0755));
    program_ = file("mihomo", 0755);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string file(const std::string& name, mode_t mode) {
    std::string path = root_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
    return path;
  }

  std::string refusal(const std::string& path) {
    auto checked = service::checkTrustedProgram(path, service::serviceTrustRule());
    return checked ? std::string("accepted") : checked.error().message();
  }

  std::string root_;
  std::string program_;
};

// Where the build tree itself is open to other users, nothing in it can be trusted.
std::string openAncestor(fs::path directory) {
  for (;; directory = directory.parent_path()) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0 || (status.st_mode & 022) != 0 ||
        (status.st_uid != 0 && status.st_uid != ::geteuid())) {
      return directory.string();
    }
    if (directory == directory.root_path()) return {};
  }
}

TEST_F(TrustedProgramTest, AcceptsOwnedClosedFilesAndRunsTheResolvedPath) {
  if (std::string open = openAncestor(root_); !open.empty()) GTEST_SKIP() << "the build tree is open to others at " << open;
  fs::create_symlink(program_, root_ + "/link");
  auto checked = service::checkTrustedProgram(root_ + "/link", service::serviceTrustRule());
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(*checked, fs::canonical(program_).string());
}

TEST_F(TrustedProgramTest, RefusesWhatOthersCouldHavePlacedOrChanged) {
  std::string groupWritable = file("group-writable", 0775);
  std::string openDirectory = root_ + "/open";
  fs::create_directory(openDirectory);
  ::chmod(openDirectory.c_str(), 0777);
  std::ofstream(openDirectory + "/core") << "x";
  ::chmod((openDirectory + "/core").c_str(), 0755);
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& c : {Case{"mihomo", "mihomo is not an absolute path"},
                        Case{root_ + "/absent", "no such file or directory"},
                        Case{groupWritable, "may be written by group or others"},
                        Case{openDirectory + "/core", "directory " + openDirectory + " may be written by others"},
                        Case{root_, "is not a regular file"}}) {
    std::string text = refusal(c.path);
    EXPECT_NE(text.find("core program refused: "), std::string::npos) << c.path << ": " << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.path << ": " << text;
  }
}

TEST_F(TrustedProgramTest, RefusesFilesInSharedTemporaryDirectories) {
  char path[] = "/tmp/korvath-trust-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ::chmod(path, 0755);
  EXPECT_NE(refusal(path).find("directory /tmp may be written by others"), std::string::npos) << refusal(path);
  ::unlink(path);
}

TEST_F(TrustedProgramTest, RefusesFilesOfAnotherOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(::chown(program_.c_str(), 65534, 65534), 0);
  EXPECT_NE(refusal(program_).find("is not owned by root"), std::string::npos) << refusal(program_);
}

}  // namespace

#include "service/core_command_line.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

using Arguments = std::vector<std::string>;

TEST(CoreKindTest, MihomoByLowerCasedFileNameWithoutExtension) {
  struct Case {
    const char* program;
    bool mihomo;
  };
  for (const Case& c : {Case{"/opt/core/mihomo", true}, Case{"/opt/MIHOMO-Linux-amd64", true},
                        Case{"/x/mihomo-windows-amd64.exe", true}, Case{"/opt/sing-box", false},
                        Case{"/opt/mihomo.d/core", false}, Case{"/opt/core.mihomo", false}}) {
    EXPECT_EQ(service::isMihomoCore(c.program), c.mihomo) << c.program;
  }
}

TEST(CoreArgumentsTest, PathStartsLookAtThePathOnDisk) {
  testing_support::TempDir directory;
  std::string file = directory.file("config.yaml");
  std::ofstream(file) << "mode: rule\n";
  std::string missing = directory.file("absent");
  struct Case {
    std::string program;
    std::string path;
    Arguments expected;
  };
  for (const Case& c : {Case{"/c/mihomo", file, {"-f", file, "-d", directory.path()}},
                        Case{"/c/mihomo", directory.path(), {"-d", directory.path()}},
                        Case{"/c/mihomo", missing, {"-d", missing}},
                        Case{"/c/sing-box", directory.path(), {"-D", directory.path()}},
                        Case{"/c/sing-box", file, {"run", "-c", file}},
                        Case{"/c/sing-box", missing, {"run", "-c", missing}}}) {
    EXPECT_EQ(service::pathStartArguments(c.program, c.path), c.expected) << c.program << " " << c.path;
  }
}

TEST(CoreArgumentsTest, DataStartsReadStandardInput) {
  EXPECT_EQ(service::dataStartArguments("/c/mihomo-windows-amd64.exe", "/tmp/S"),
            (Arguments{"-f", "-", "-d", "/tmp/S"}));
  EXPECT_EQ(service::dataStartArguments("/c/sing-box", "/tmp/S"), (Arguments{"run", "-c", "-"}));
  EXPECT_EQ(service::bracketedArguments("/c/mihomo", {"-f", "-"}), "[/c/mihomo -f -]");
}

}  // namespace

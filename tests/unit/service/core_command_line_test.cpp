#include "service/core_command_line.h"

#include <gtest/gtest.h>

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

TEST(CoreArgumentsTest, DataStartsReadStandardInput) {
  EXPECT_EQ(service::dataStartArguments("/c/mihomo-windows-amd64.exe", "/tmp/S"),
            (Arguments{"-f", "-", "-d", "/tmp/S"}));
  EXPECT_EQ(service::dataStartArguments("/c/sing-box", "/tmp/S"), (Arguments{"run", "-c", "-"}));
  EXPECT_EQ(service::bracketedArguments("/c/mihomo", {"-f", "-"}), "[/c/mihomo -f -]");
}

}  // namespace

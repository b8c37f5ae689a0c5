#include "service/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  std::string serviceName;
  std::string action;
  std::string core;
  std::string program;
};

// Names the case in test lists (the default prints its bytes).
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ServiceOptionsTest : public testing::TestWithParam<Case> {};

TEST_P(ServiceOptionsTest, ReadsNameAndAction) {
  auto options = service::parseOptions(GetParam().arguments);
  ASSERT_TRUE(options) << options.error().message();
  EXPECT_EQ(options->name, GetParam().serviceName);
  EXPECT_EQ(options->action, GetParam().action);
  EXPECT_EQ(options->core, GetParam().core);
  EXPECT_EQ(options->program, GetParam().program);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ServiceOptionsTest,
    testing::Values(Case{"none", {}, "PloverService", ""},
                    Case{"separate_values", {"-name", "X", "-action", "run"}, "X", "run"},
                    Case{"equals_and_double_dash", {"--name=X", "-action=install"}, "X", "install"},
                    Case{"name_trimmed", {"-name", "  Y \t"}, "Y", ""},
                    Case{"blank_name_is_default", {"-name", "   "}, "PloverService", ""},
                    Case{"stops_at_first_non_flag", {"-action", "run", "extra", "-bogus"}, "PloverService", "run"},
                    Case{"pinned_core", {"-action", "install", "-core", "/usr/lib/k/mihomo"}, "PloverService", "install",
                         "/usr/lib/k/mihomo"},
                    Case{"printed_unit_for_another_place",
                         {"-action", "print-unit", "-core", "/usr/lib/k/mihomo", "-program=/usr/lib/k/plover-service"},
                         "PloverService", "print-unit", "/usr/lib/k/mihomo", "/usr/lib/k/plover-service"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ServiceOptionsErrorTest, UnknownAndValuelessOptionsAreErrors) {
  struct Bad {
    std::vector<std::string> arguments;
    std::string message;
  };
  for (const Bad& bad : {Bad{{"-bogus", "1"}, "flag provided but not defined: -bogus"},
                         Bad{{"-name"}, "flag needs an argument: -name"}}) {
    auto options = service::parseOptions(bad.arguments);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error().message(), bad.message);
  }
}

TEST(ServiceUsageTest, NamesTheProgramAndEveryAction) {
  EXPECT_EQ(service::usageText("./plover-service"),
            "Usage: ./plover-service -name <ServiceName> -action <install|uninstall|print-unit|run>\n"
            "  -name: Service name (default: PloverService)\n"
            "  -action:\n"
            "    install:   Install the service\n"
            "    uninstall: Uninstall the service\n"
            "    print-unit: Print the service's systemd unit (for packages)\n"
            "    run:       Run in console mode (debug)\n"
            "  -core: The core program the service runs, kept by install (default: mihomo beside plover-service)\n"
            "  -program: The program the printed unit starts (default: this program)\n");
}

}  // namespace

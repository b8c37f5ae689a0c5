#include "platform/linux/kconfig_text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using platform::KConfigEntries;
using platform::readKConfigEntry;
using platform::setKConfigEntries;

const KConfigEntries kManualProxy = {{"ProxyType", "1"}, {"httpProxy", "http://127.0.0.1 18001"}};

struct EditCase {
  const char* name;
  const char* before;
  const char* after;
  // Test names (and ctest's) show the case name, not the bytes of the record.
  friend void PrintTo(const EditCase& value, std::ostream* out) { *out << value.name; }
};

class KConfigEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(KConfigEdit, SetsOnlyTheGivenKeysOfTheGroup) {
  EXPECT_EQ(setKConfigEntries(GetParam().before, "Proxy Settings", kManualProxy), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KConfigEdit,
    ::testing::Values(
        EditCase{"EmptyFileGetsTheGroup", "", "[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 18001\n"},
        EditCase{"GroupIsAppendedAfterOthers", "[Cache]\nMaxCacheSize=5120\n",
                 "[Cache]\nMaxCacheSize=5120\n\n[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 18001\n"},
        EditCase{"ExistingKeysAreReplacedInPlace",
                 "# user notes\n[Proxy Settings]\nNoProxyFor=localhost,*.corp\nProxyType=0\n"
                 "httpProxy=http://proxy.corp 3128\nReversedException=false\n\n[Cache]\nMaxCacheSize=5120\n",
                 "# user notes\n[Proxy Settings]\nNoProxyFor=localhost,*.corp\nProxyType=1\n"
                 "httpProxy=http://127.0.0.1 18001\nReversedException=false\n\n[Cache]\nMaxCacheSize=5120\n"},
        EditCase{"MissingKeysGoAtTheGroupsEndBeforeTheBlankLine",
                 "[Proxy Settings]\nNoProxyFor=*.corp\n\n[Cache]\nMaxCacheSize=5120\n",
                 "[Proxy Settings]\nNoProxyFor=*.corp\nProxyType=1\nhttpProxy=http://127.0.0.1 18001\n\n"
                 "[Cache]\nMaxCacheSize=5120\n"},
        EditCase{"SameKeyInAnotherGroupIsLeftAlone", "[Other]\nProxyType=7\n[Proxy Settings]\nProxyType=0\n",
                 "[Other]\nProxyType=7\n[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 18001\n"},
        EditCase{"EveryRepeatOfTheGroupIsUpdated",
                 "[Proxy Settings]\nProxyType=0\n[Cache]\nA=1\n[Proxy Settings]\nProxyType=2\n",
                 "[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 18001\n[Cache]\nA=1\n"
                 "[Proxy Settings]\nProxyType=1\n"},
        EditCase{"KeysWithSpacesAroundTheEqualsSignMatch", "[Proxy Settings]\n  ProxyType = 0\n",
                 "[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 18001\n"},
        EditCase{"LastLineWithoutNewline", "[Cache]\nA=1", "[Cache]\nA=1\n\n[Proxy Settings]\nProxyType=1\n"
                                                          "httpProxy=http://127.0.0.1 18001\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KConfigRead, FindsTheLastEntryOfTheKeyInTheGroup) {
  const char* text = "[Proxy Settings]\nProxyType=1\n[Other]\nhttpProxy=elsewhere\n[Proxy Settings]\nProxyType = 0 \n";
  EXPECT_EQ(readKConfigEntry(text, "Proxy Settings", "ProxyType"), "0");
  EXPECT_EQ(readKConfigEntry(text, "Proxy Settings", "httpProxy"), std::nullopt);
  EXPECT_EQ(readKConfigEntry("", "Proxy Settings", "ProxyType"), std::nullopt);
}

TEST(KConfigRead, ValuesNeedingEscapesSurviveAWrite) {
  const KConfigEntries entries = {{"Padded", " two ends "}, {"Path", "C:\\dir\\n"}, {"Lines", "a\nb\tc"}};
  std::string text = setKConfigEntries("", "G", entries);
  EXPECT_EQ(text, "[G]\nPadded=\\stwo ends\\s\nPath=C:\\\\dir\\\\n\nLines=a\\nb\\tc\n");
  for (const auto& [key, value] : entries) EXPECT_EQ(readKConfigEntry(text, "G", key), value) << key;
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "base/files.h"
#include "base/yaml.h"
#include "support/temp_dir.h"
#include "support/value_printer.h"

namespace {

using base::List;
using base::Map;
using base::Value;

Value readBack(const std::string& text) {
  auto value = base::parseYaml(text);
  EXPECT_TRUE(value.has_value()) << text << "\n-> " << value.error().message();
  return value ? *value : Value();
}

void expectRoundTrip(const Value& value) {
  std::string text = base::toYaml(value);
  EXPECT_EQ(readBack(text), value) << text;
}

// Strings that trip up writers: numbers and bools in disguise, YAML syntax,
// Unicode, whitespace and control characters.
std::vector<std::string> nastyStrings() {
  std::vector<std::string> strings = {
      "06510554", "0777", "08", "1e3", "1E3", "0x1F", "0o17", "0b11", ".5", "-.5", "+1", "1_000", "1.", "1:20",
      "190:20:30.15", "12:30", "2001-12-14", "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 -5", "yes", "No",
      "ON", "off", "y", "N", "true", "False", "null", "Null", "~", ".inf", "-.Inf", ".nan", "NaN", "inf", "-Infinity",
      "<<", "=", "", " ", "  lead", "trail ", "trail\t", "\tlead", "-", "- item", "-dash", "--", "---", "...",
      "... more", "?", "? key", "?x", ":", ":x", "a:", "a: b", "a:b", "http://x:80/p", "a #b", "a#b", "#comment",
      "@at", "`tick", "%percent", "!bang", "&amp", "*star", "*.lan", "|pipe", ">fold", "[x]", "{y}", ",comma", "a,b",
      "a[b]{c}", "'single'", "\"double\"", "it's", "say \"hi\"", "back\\slash", "emoji 🇭🇰👍", "节点选择", "🇭🇰 HK-香港 01",
      "DOMAIN-SUFFIX,google.com,节点选择", "+.push.apple.com", "1.1.1.1", "2001:db8::1", "8080-8880", "127.0.0.1:9090",
      "2001-1-2", "1_2:3_4", "-1:30", "198.18.0.1/16", "line\nbreak", "trailing newline\n", "\n", "cr\rhere",
      "crlf\r\n", "tab\there", std::string("nul\0byte", 8), "bell\a", "esc\x1B", "del\x7F", "nbsp\xC2\xA0",
      "\xC2\xA0lead nbsp", "nel\xC2\x85", "ls\xE2\x80\xA8", "ps\xE2\x80\xA9", "\xEF\xBB\xBF" "bom", "c1\xC2\x9B",
      "noncharacter\xEF\xBF\xBF", "ideographic\xE3\x80\x80", "é", "mixed: 中文 # 注释", std::string(5000, 'L'),
      std::string(70000, 'x') + " tail",
      // Digit runs too long for any integer, which readers take as floats.
      std::string(78, '9'), "-" + std::string(100, '1'), std::string(40, '1') + "_" + std::string(40, '2'),
      std::string(70, '1') + ".5e3",
  };
  return strings;
}

TEST(YamlWriter, WritesBlockStyleWithTwoSpaceIndentation) {
  Value config = Map{
      {"port", 7890},
      {"mode", "rule"},
      {"dns", Map{{"enable", true}, {"nameserver", List{"1.1.1.1", "tls://8.8.8.8:853"}}}},
      {"proxies", List{Map{{"name", "HK 01"}, {"port", 443}, {"opts", Map{{"path", "/ws"}}}},
                       Map{{"name", "JP"}, {"alpn", List{"h2"}}}}},
      {"matrix", List{List{1, 2}, List{}, List{List{3}}}},
      {"empty-map", Map{}},
      {"empty-list", List{}},
      {"items", List{Value(), Map{}, 1.5}},
      {"short-id", "06510554"},
  };
  EXPECT_EQ(base::toYaml(config), R"(port: 7890
mode: rule
dns:
  enable: true
  nameserver:
    - 1.1.1.1
    - tls://8.8.8.8:853
proxies:
  - name: HK 01
    port: 443
    opts:
      path: /ws
  - name: JP
    alpn:
      - h2
matrix:
  - - 1
    - 2
  - []
  - - - 3
empty-map: {}
empty-list: []
items:
  - null
  - {}
  - 1.5
short-id: '06510554'
)");
}

TEST(YamlWriter, WritesTopLevelScalarsAndEmptyCollections) {
  EXPECT_EQ(base::toYaml(Value()), "null\n");
  EXPECT_EQ(base::toYaml(Value("text")), "text\n");
  EXPECT_EQ(base::toYaml(Value("---")), "'---'\n");
  EXPECT_EQ(base::toYaml(Value(Map{})), "{}\n");
  EXPECT_EQ(base::toYaml(Value(List{})), "[]\n");
  EXPECT_EQ(base::toYaml(Value(List{"a", Map{{"k", "v"}, {"l", List{1}}}})), "- a\n- k: v\n  l:\n    - 1\n");
}

TEST(YamlWriter, QuotesStringsOnlyWhenNeeded) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"rule", "rule"},
      {"DOMAIN-SUFFIX,google.com,节点选择", "DOMAIN-SUFFIX,google.com,节点选择"},
      {"1.1.1.1", "1.1.1.1"},
      {"127.0.0.1:9090", "127.0.0.1:9090"},
      {"8080-8880", "8080-8880"},
      {"12:30:45.5", "'12:30:45.5'"},
      {"2001-1-2", "'2001-1-2'"},
      {"+.push.apple.com", "+.push.apple.com"},
      {"https://a.example/x?y=1#frag", "https://a.example/x?y=1#frag"},
      {"it's", "it's"},
      {"06510554", "'06510554'"},
      {"1e3", "'1e3'"},
      {"0x1F", "'0x1F'"},
      {".5", "'.5'"},
      {"yes", "'yes'"},
      {"Off", "'Off'"},
      {"y", "'y'"},
      {"~", "'~'"},
      {"null", "'null'"},
      {"2001-12-14", "'2001-12-14'"},
      {"1:20", "'1:20'"},
      {"", "''"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"*.lan", "'*.lan'"},
      {"-dash", "'-dash'"},
      {"a: b", "'a: b'"},
      {"a:", "'a:'"},
      {"a #b", "'a #b'"},
      {"'quoted'", "'''quoted'''"},
      {"line\nbreak", "\"line\\nbreak\""},
      {"tab\there", "\"tab\\there\""},
      {std::string("nul\0", 4), "\"nul\\0\""},
      {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},
      {"back\\slash\r", "\"back\\\\slash\\r\""},
      {"del\x7F", "\"del\\x7F\""},
      {"c1\xC2\x9B", "\"c1\\x9B\""},
      {"nel\xC2\x85", "\"nel\\N\""},
      {"ls\xE2\x80\xA8", "\"ls\\L\""},
      {"\xEF\xBB\xBF" "bom", "\"\\uFEFFbom\""},
      {"\xFF\xFE", "!!binary //4="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::toYaml(Value(Map{{"k", c.value}})), "k: " + c.written + "\n");
    EXPECT_EQ(base::toYaml(Value(Map{{c.value, 1}})), c.written + ": 1\n");
  }
}

TEST(YamlWriter, WritesNumbersSoTheyReadBackAsTheSameType) {
  struct Case {
    Value value;
    std::string written;
  };
  const Case cases[] = {
      {Value(0), "0"},
      {Value(-42), "-42"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Value(1.5), "1.5"},
      {Value(443.0), "443.0"},
      {Value(-0.0), "-0.0"},
      {Value(0.1), "0.1"},
      {Value(1e21), "1.0e+21"},
      {Value(1.25e-7), "1.25e-07"},
      {Value(1e-7), "1.0e-07"},
      {Value(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {Value(std::numeric_limits<double>::denorm_min()), "5.0e-324"},
      {Value(std::numeric_limits<double>::infinity()), ".inf"},
      {Value(-std::numeric_limits<double>::infinity()), "-.inf"},
      {Value(std::nan("")), ".nan"},
      {Value(true), "true"},
      {Value(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::toYaml(Value(Map{{"number", c.value}})), "number: " + c.written + "\n");
    expectRoundTrip(Map{{"number", c.value}});
  }
}

TEST(YamlWriter, NastyStringsRoundTripAsValuesAndKeys) {
  for (const std::string& text : nastyStrings()) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
    expectRoundTrip(Map{{"value", text}, {"list", List{text, List{text}}}});
    expectRoundTrip(Map{{text, Map{{text, text}}}});
    expectRoundTrip(List{Map{{text, List{text}}}});
    expectRoundTrip(Value(text));
  }
}

TEST(YamlWriter, BytesThatAreNotUtf8SurviveAsBinary) {
  const std::string samples[] = {"\xFF", "caf\xE9", "\xC0\xAF", "\xED\xA0\x80", std::string("\x00\xFF", 2)};
  for (const std::string& bytes : samples) {
    std::string text = base::toYaml(Value(Map{{bytes, bytes}}));
    EXPECT_NE(text.find("!!binary "), std::string::npos) << text;
    EXPECT_EQ(readBack(text), Value(Map{{bytes, bytes}}));
  }
}

TEST(YamlWriter, LongKeysUseTheExplicitForm) {
  std::string key(3000, 'k');
  Value tree = Map{{key, List{1}}, {"short", Map{{key, "v"}}}};
  std::string text = base::toYaml(tree);
  EXPECT_TRUE(text.starts_with("? " + key + "\n:\n  - 1\n")) << text.substr(0, 40);
  EXPECT_EQ(readBack(text), tree);
  expectRoundTrip(List{Map{{key, 1}, {"b", 2}}});
}

TEST(YamlWriter, RandomMixturesOfNastyFragmentsRoundTrip) {
  const std::vector<std::string> fragments = {
      "a", "1", "0", "-", ":", " ", "#", "'", "\"", "\\", "\n", "\t", "\r", "?", "@", "`", "%", "!", "&",
      "*", "|", ">", "[", "]", "{", "}", ",", "e", ".", "_", "x", "中", "🇭🇰", "~", "<<", "y", "null", "\xC2\xA0"};
  std::mt19937 random(20240611);
  Map tree;
  for (int index = 0; index < 3000; ++index) {
    std::string text;
    int pieces = static_cast<int>(random() % 6);
    for (int piece = 0; piece <= pieces; ++piece) text += fragments[random() % fragments.size()];
    tree.set(text, List{text, Map{{"k" + std::to_string(index), text}}});
  }
  expectRoundTrip(Value(std::move(tree)));
}

std::string hex(std::string_view bytes) {
  std::string text;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// The output must mean the same to a YAML 1.1 reader: PyYAML with libyaml,
// whose resolver turns yes/no/on/off, 1:20, 0777 and timestamps into
// non-strings when they are written plain. Each nasty string is a key and
// the only item of its value; Python checks types and bytes.
TEST(YamlWriter, PyYamlReadsTheOutputAsTheSameTree) {
  if (std::system("/usr/bin/python3 -c 'import yaml' 2>/dev/null") != 0) GTEST_SKIP() << "python3-yaml is missing";
  testing_support::TempDir dir;
  Map tree;
  std::string expectedKeys;
  for (const std::string& text : nastyStrings()) {
    tree.set(text, List{text});
    expectedKeys += hex(text) + "\n";
  }
  tree.set("numbers", List{0, -42, 1.5, 443.0, 1e21, 1.25e-7, true, false, Value()});
  expectedKeys += hex("numbers") + "\n";
  ASSERT_TRUE(base::writeFileAtomic(dir.file("out.yaml"), base::toYaml(Value(std::move(tree))), 0644));
  ASSERT_TRUE(base::writeFileAtomic(dir.file("keys.txt"), expectedKeys, 0644));
  ASSERT_TRUE(base::writeFileAtomic(dir.file("check.py"), R"(import sys, yaml
doc = yaml.load(open(sys.argv[1], encoding="utf-8"), Loader=yaml.CSafeLoader)
numbers = doc.pop("numbers")
assert numbers == [0, -42, 1.5, 443.0, 1e21, 1.25e-7, True, False, None], numbers
assert [type(n).__name__ for n in numbers] == \
    ["int", "int", "float", "float", "float", "float", "bool", "bool", "NoneType"]
for key, value in doc.items():
    assert isinstance(key, str) and value == [key], (key, value)
keys = sorted(k.encode("utf-8").hex() for k in doc) + ["numbers".encode().hex()]
expected = open(sys.argv[2]).read().split("\n")[:-1]
assert sorted(keys) == sorted(expected), set(keys) ^ set(expected)
)",
                                    0644));
  std::string command =
      "/usr/bin/python3 " + dir.file("check.py") + " " + dir.file("out.yaml") + " " + dir.file("keys.txt");
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/yaml.h"
#include "support/value_printer.h"

namespace {

using base::List;
using base::Map;
using base::Value;

Value parseOk(std::string_view text, const base::YamlLimits& limits = {}) {
  auto value = base::parseYaml(text, limits);
  EXPECT_TRUE(value.has_value()) << text << "\n-> " << value.error().message();
  return value ? *value : Value();
}

std::string parseError(std::string_view text, const base::YamlLimits& limits = {}) {
  testing::internal::CaptureStderr();
  auto value = base::parseYaml(text, limits);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "") << "the parser must not print diagnostics";
  EXPECT_FALSE(value.has_value()) << text;
  return value ? std::string() : value.error().message();
}

// How yaml.v3 decodes one plain or quoted scalar into interface{}.
TEST(YamlReader, ResolvesScalarsLikeGoYamlV3) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    Value expected;
  };
  const Case cases[] = {
      {"~", Value()},
      {"", Value()},
      {"null", Value()},
      {"Null", Value()},
      {"NULL", Value()},
      {"nULL", "nULL"},
      {"true", true},
      {"True", true},
      {"FALSE", false},
      {"tRUE", "tRUE"},
      {"yes", "yes"},  // YAML 1.1 bools are strings to yaml.v3
      {"off", "off"},
      {"y", "y"},
      {"10", 10},
      {"-10", -10},
      {"+10", 10},
      {"0", 0},
      {"-0", 0},
      {"0x1F", 31},
      {"-0x10", -16},
      {"0o17", 15},
      {"0b101", 5},
      {"0777", 511},  // legacy octal, still decoded by yaml.v3
      {"06510554", 06510554},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"08", 8.0},  // not octal, so a float
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", 9223372036854775808.0},  // only fits uint64: kept as a float
      {"0x", "0x"},
      {"1.5", 1.5},
      {"-1.5e3", -1500.0},
      {"1e3", 1000.0},
      {"1.", 1.0},
      {".5", 0.5},
      {"+.5", 0.5},
      {"1_0.5", 10.5},
      {".inf", kInf},
      {"+.Inf", kInf},
      {"-.INF", -kInf},
      {"1e400", "1e400"},  // out of range: yaml.v3 keeps the text
      {".1e400", ".1e400"},
      {"1e-400", 0.0},
      {"._5", "._5"},
      {"inf", "inf"},
      {"NaN", "NaN"},
      {"2001-12-14", "2001-12-14"},  // timestamps stay strings in interface{}
      {"2001-12-14t21:59:43.10-05:00", "2001-12-14t21:59:43.10-05:00"},
      {"1.1.1.1", "1.1.1.1"},
      {"8080-8880", "8080-8880"},
      {"12:30", "12:30"},
      {"<<", "<<"},
      {"'123'", "123"},
      {"\"true\"", "true"},
      {"'~'", "~"},
      {"''", ""},
      {"\"a\\tb\\u00e9\"", "a\tb\xC3\xA9"},
      {"'it''s'", "it's"},
      {"'a''''b'", "a''b"},  // libfyaml alone reads a'''
      {"'--''-''''-'''", "--'-''-'"},
      {"'one  \n  two''\n\n  three '' \n  four'", "one two'\nthree ' four"},
      {"!!str 123", "123"},
      {"!!int '42'", 42},
      {"!!float 1", 1.0},
      {"!!bool 'true'", true},
      {"!!null ''", Value()},
      {"!!binary aGVsbG8=", "hello"},
      {"!!binary |\n  aGVs\n  bG8=", "hello"},
      {"!custom 5", "5"},
      {"! 12", "12"},
      {"!!timestamp 2001-12-14", "2001-12-14"},
      {"|\n  line1\n  line2\n", "line1\nline2\n"},
      {">-\n  folded\n  text\n", "folded text"},
      {"节点选择", "节点选择"},
      {"🇭🇰 HK-香港 01", "🇭🇰 HK-香港 01"},
  };
  for (const Case& c : cases) {
    Value parsed = parseOk("key: " + c.text + "\n");
    EXPECT_EQ(parsed.get("key"), c.expected)
        << "key: " << c.text << " -> " << parsed.get("key").kindName() << " " << parsed.get("key").scalarText();
  }
  EXPECT_TRUE(std::isnan(parseOk("key: .NaN").get("key").asDouble()));
}

// Scalars are cut from the input where that is exact and left to libfyaml
// where it is not; both ways must give the same text.
TEST(YamlReader, ScalarTextIsExactInEveryStyleAndPlace) {
  Value parsed = parseOk(
      "plain: foo bar   # comment\n"
      "tabbed: b\tc\t\n"
      "flow: {a: b , 'c' : \"d\" , e: [f , 'g h' ,\"i\" ]}\n"
      "multi: first\n  second\n\n  third\n"
      "single: 'it''s'\n"
      "single-multi: 'one\n  two'\n"
      "double: \"tab\\there \\u4e2d\"\n"
      "double-multi: \"one\\\n  two\"\n"
      "empty-quotes: ['', \"\"]\n"
      "unicode: 🇭🇰 香港 01\r\n"
      "? explicit key\n"
      ": value\n");
  Value expected = Map{
      {"plain", "foo bar"},
      {"tabbed", "b\tc"},
      {"flow", Map{{"a", "b"}, {"c", "d"}, {"e", List{"f", "g h", "i"}}}},
      {"multi", "first second\nthird"},
      {"single", "it's"},
      {"single-multi", "one two"},
      {"double", "tab\there \xE4\xB8\xAD"},
      {"double-multi", "onetwo"},
      {"empty-quotes", List{"", ""}},
      {"unicode", "🇭🇰 香港 01"},
      {"explicit key", "value"},
  };
  EXPECT_EQ(parsed, expected);
}

// Double-quoted scalars as PyYAML and go-yaml read them; PyYAML writes the
// long ones folded over lines with escaped line breaks.
TEST(YamlReader, DoubleQuotedScalarsDecodeEscapesAndFoldLines) {
  struct Case {
    const char* name;
    std::string_view yaml;  // the value of key k
    std::string_view expected;
  };
  const Case cases[] = {
      {"escaped backslash before an escaped line break", "k: \"a \\\\\\\n  \\ b cd\"\n", "a \\ b cd"},
      {"escaped line break keeps the blanks before it, not the indentation after", "k: \"a  \\\n     b\"\n", "a  b"},
      {"a line break folds to a space", "k: \"a\n  b\"\n", "a b"},
      {"empty lines become line feeds", "k: \"a\n\n\n  b\"\n", "a\n\nb"},
      {"trailing blanks of a folded line go", "k: \"a  \t\n  b\"\n", "a b"},
      {"escaped line break then an empty line", "k: \"a\\\n\n  b\"\n", "a\nb"},
      {"escaped space keeps leading blanks", "k: \"a\n  \\  b\"\n", "a   b"},
      {"CR LF line ends", "k: \"a\r\n  b\\\r\n  c\"\r\n", "a bc"},
      {"escapes", "k: \"\\0\\a\\b\\t\\\t\\n\\v\\f\\r\\e\\ \\\"\\/\\\\\\N\\_\\L\\P\"\n",
       std::string_view("\0\a\b\t\t\n\v\f\r\x1B \"/\\\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9", 24)},
      {"hexadecimal escapes", "k: \"\\x41\\u00e9\\U0001F600\"\n", "A\xC3\xA9\xF0\x9F\x98\x80"},
      {"blanks at both ends stay", "k: \"  a  \"\n", "  a  "},
      {"a scalar that starts with a line break", "k: \"\n  a\"\n", " a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseOk(c.yaml), (Value(Map{{"k", std::string(c.expected)}})));
  }
}

TEST(YamlReader, TagsThatDoNotFitFailLikeGoYamlV3) {
  EXPECT_EQ(parseError("a: !!int abc"), "yaml: line 1, column 10: cannot decode !!str `abc` as a !!int");
  EXPECT_NE(parseError("a: !!bool 1").find("cannot decode !!int `1` as a !!bool"), std::string::npos);
  EXPECT_NE(parseError("a: !!binary '%%%'").find("invalid base64"), std::string::npos);
}

TEST(YamlReader, BuildsNestedBlockAndFlowCollections) {
  Value parsed = parseOk(R"(# subscription
port: 7890
dns:
  enable: true
  nameserver:
    - https://doh.pub/dns-query
    - tls://223.5.5.5:853
proxies:
  - { name: HK 01, type: ss, port: 443, udp: true }
  - name: JP 02
    plugin-opts: {mode: websocket, headers: {Host: a.example}}
empty-map: {}
empty-list: []
nested: [[1, 2], [], [[3]]]
)");
  Value expected = Map{
      {"port", 7890},
      {"dns", Map{{"enable", true}, {"nameserver", List{"https://doh.pub/dns-query", "tls://223.5.5.5:853"}}}},
      {"proxies", List{Map{{"name", "HK 01"}, {"type", "ss"}, {"port", 443}, {"udp", true}},
                       Map{{"name", "JP 02"},
                           {"plugin-opts", Map{{"mode", "websocket"}, {"headers", Map{{"Host", "a.example"}}}}}}}},
      {"empty-map", Map{}},
      {"empty-list", List{}},
      {"nested", List{List{1, 2}, List{}, List{List{3}}}},
  };
  EXPECT_EQ(parsed, expected);
  std::vector<std::string> keys;
  for (const auto& entry : parsed.asMap()) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"port", "dns", "proxies", "empty-map", "empty-list", "nested"}));
}

TEST(YamlReader, DocumentsOtherThanOneMap) {
  EXPECT_TRUE(parseOk("").isNull());
  EXPECT_TRUE(parseOk("# only a comment\n").isNull());
  EXPECT_TRUE(parseOk("---\n").isNull());
  EXPECT_EQ(parseOk("--- 5\n"), Value(5));
  EXPECT_EQ(parseOk("- a\n- b\n"), Value(List{"a", "b"}));
  EXPECT_EQ(parseOk("plain text"), Value("plain text"));
  // Only the first document counts; the rest is not even parsed.
  EXPECT_EQ(parseOk("a: 1\n---\nb: 2\n--- [unclosed\n"), Value(Map{{"a", 1}}));
  EXPECT_EQ(parseOk("\xEF\xBB\xBF"
                    "a: 1\r\nb: 2\r\n"),
            Value(Map{{"a", 1}, {"b", 2}}));
}

TEST(YamlReader, ParseYamlMapRequiresAMapping) {
  EXPECT_TRUE(base::parseYamlMap("a: 1\n").has_value());
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"- a\n", "yaml: the document is a list, not a mapping"},
      {"", "yaml: the document is empty, not a mapping"},
      {"just text", "yaml: the document is a scalar, not a mapping"},
      {"a: [", "yaml: line"},
  };
  for (const Case& c : cases) {
    auto value = base::parseYamlMap(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_TRUE(value.error().message().starts_with(c.message)) << value.error().message();
  }
}

TEST(YamlReader, KeysKeepTheirText) {
  Value parsed = parseOk("1: a\ntrue: b\n~: c\n0x10: d\n'quoted': e\n1.50: f\n\"\": g\n? explicit\n: h\n");
  std::vector<std::string> keys;
  for (const auto& entry : parsed.asMap()) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "true", "~", "0x10", "quoted", "1.50", "", "explicit"}));
  EXPECT_EQ(parsed.get("0x10"), Value("d"));
}

TEST(YamlReader, CollectionsAsKeysAreRejected) {
  EXPECT_NE(parseError("? [a, b]\n: c\n").find("a list or map cannot be a mapping key"), std::string::npos);
  EXPECT_NE(parseError("? {a: 1}\n: c\n").find("cannot be a mapping key"), std::string::npos);
  EXPECT_NE(parseError("x: &l [1]\n*l : c\n").find("cannot be a mapping key"), std::string::npos);
}

TEST(YamlReader, AliasesExpandToIndependentCopies) {
  Value parsed = parseOk(R"(
all: &all [HK 01, JP 02]
opts: &opts {mode: websocket}
name: &name HK 01
groups:
  - {name: a, proxies: *all, opts: *opts}
  - {name: b, proxies: *all}
*name : aliased key
)");
  EXPECT_EQ(parsed.get("groups").item(0).get("proxies"), Value(List{"HK 01", "JP 02"}));
  EXPECT_EQ(parsed.get("groups").item(1).get("proxies"), parsed.get("all"));
  EXPECT_EQ(parsed.get("groups").item(0).get("opts").get("mode"), Value("websocket"));
  EXPECT_EQ(parsed.get("HK 01"), Value("aliased key"));

  parsed.slot("groups").makeList()[0].slot("proxies").push("new");
  EXPECT_EQ(parsed.get("groups").item(1).get("proxies").size(), 2u);
  EXPECT_EQ(parsed.get("all").size(), 2u);
}

TEST(YamlReader, AnchorsMayBeRedefined) {
  Value parsed = parseOk("a: &x 1\nb: *x\nc: &x 2\nd: *x\n");
  EXPECT_EQ(parsed, Value(Map{{"a", 1}, {"b", 1}, {"c", 2}, {"d", 2}}));
}

TEST(YamlReader, UnknownAliasIsAnError) {
  EXPECT_EQ(parseError("a: *missing\n"), "yaml: line 1, column 5: unknown anchor 'missing' referenced");
  // An anchor is usable only once its node is complete.
  EXPECT_NE(parseError("a: &self [*self]\n").find("unknown anchor 'self'"), std::string::npos);
}

TEST(YamlReader, MergeKeysFollowGoYamlV3) {
  Value parsed = parseOk(R"(
base: &base {type: url-test, url: 'http://a', interval: 300}
more: &more {interval: 600, lazy: true, tolerance: 50}
group:
  name: Auto
  <<: [*base, *more]
  url: 'http://b'
single:
  <<: *base
inline:
  <<: {a: 1}
  b: 2
quoted:
  '<<': not a merge
)");
  // Keys written in the map win, the first merged map wins among merged
  // ones, and merged keys stand where "<<" stood.
  const Map& group = parsed.get("group").asMap();
  std::vector<std::string> keys;
  for (const auto& entry : group) keys.push_back(entry.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "interval", "lazy", "tolerance", "url"}));
  EXPECT_EQ(group.get("url"), Value("http://b"));
  EXPECT_EQ(group.get("interval"), Value(300));
  EXPECT_EQ(parsed.get("single"), parsed.get("base"));
  EXPECT_EQ(parsed.get("inline"), Value(Map{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(parsed.get("quoted"), Value(Map{{"<<", "not a merge"}}));
}

TEST(YamlReader, MergeErrors) {
  EXPECT_NE(parseError("a:\n  <<: 5\n").find("map merge requires map or sequence of maps"), std::string::npos);
  EXPECT_NE(parseError("a:\n  <<: [{x: 1}, 2]\n").find("map merge requires"), std::string::npos);
  EXPECT_EQ(parseError("a:\n  <<: {x: 1}\n  <<: {y: 1}\n"),
            "yaml: line 3: mapping key \"<<\" already defined at line 2");
}

TEST(YamlReader, DuplicateKeysAreErrors) {
  EXPECT_EQ(parseError("a: 1\nb: 2\na: 3\n"), "yaml: line 3: mapping key \"a\" already defined at line 1");
  EXPECT_EQ(parseError("outer:\n  x: {k: 1, k: 2}\n"), "yaml: line 2: mapping key \"k\" already defined at line 2");
  // Large maps check through an index; the line of the first key must survive.
  std::string big;
  for (int index = 0; index < 40; ++index) big += "key" + std::to_string(index) + ": " + std::to_string(index) + "\n";
  EXPECT_EQ(parseOk(big).size(), 40u);
  EXPECT_EQ(parseError(big + "key7: again\n"), "yaml: line 41: mapping key \"key7\" already defined at line 8");
  // Two spellings of one text are one key, as yaml.v3 compares key text.
  EXPECT_NE(parseError("1: a\n'1': b\n").find("mapping key \"1\" already defined"), std::string::npos);
  // Inner maps of the same name under different parents are fine.
  EXPECT_EQ(parseOk("a: {k: 1}\nb: {k: 2}\n").size(), 2u);
}

TEST(YamlReader, SyntaxErrorsCarryPositionAndStaySilent) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"a: @x\n", "yaml: line 1, column 4: plain scalar cannot start with '@'"},
      {"a: 'open\n", "yaml: line 1, column 5: single-quoted scalar without closing quote"},
      {"a:\n\t- b\n", "yaml: line 2, column 1: tab character may not be used as indentation"},
      {"a: 1\n- b\n", "yaml: line 2, column 1: did not find expected key"},
      {"key: value: x\n", "yaml: line 1, column 11: invalid nested block mapping on the same line"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.message);
  EXPECT_TRUE(parseError("a: [1, 2\nb: c\n").starts_with("yaml: line"));
}

TEST(YamlReader, RejectsBytesThatAreNotYamlText) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"a: \xFF\xFE\n", "yaml: line 1, column 4: invalid UTF-8"},
      {"a: ok\nb: caf\xC3", "yaml: line 2, column 7: invalid UTF-8"},
      {"a: '\xC0\xAF'\n", "yaml: line 1, column 5: invalid UTF-8"},    // overlong '/'
      {"a: \xED\xA0\x80\n", "yaml: line 1, column 4: invalid UTF-8"},  // surrogate
      {"a: 'x\x01y'\n", "yaml: line 1, column 6: control character U+0001 is not allowed"},
      {std::string("a: b\0c\n", 7), "yaml: line 1, column 5: control character U+0000 is not allowed"},
      {"a: \xC2\x80\n", "yaml: line 1, column 4: control character U+0080 is not allowed"},
      {"\xE8\x8A\x82: \x7F\n", "yaml: line 1, column 4: control character U+007F is not allowed"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.message);
  EXPECT_EQ(parseOk("a: \"\\x01\\u0080\"\n").get("a"), Value(std::string("\x01\xC2\x80")));

  // The check runs a word at a time; every offset of a line must be covered.
  for (std::size_t offset = 0; offset < 24; ++offset) {
    std::string line = "k: '" + std::string(offset, 'x');
    for (std::string bad : {"\x01", "\x1F", "\x7F", "\x80", "\xE4\xB8"}) {
      std::string message = parseError(line + bad + "yyyyyyyyyyyyyyyy'\n");
      EXPECT_TRUE(message.starts_with("yaml: line 1, column " + std::to_string(offset + 5) + ": ")) << message;
    }
    EXPECT_EQ(parseOk(line + "\t\xE4\xB8\xAD\xF0\x9F\x87\xAD\xC2\x85yyyyyyyy'\r\n").get("k"),
              Value(std::string(offset, 'x') + "\t\xE4\xB8\xAD\xF0\x9F\x87\xAD\xC2\x85yyyyyyyy"));
  }
}

std::string nestedLists(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(YamlReader, NestingDepthIsBounded) {
  EXPECT_TRUE(parseOk(nestedLists(256)).isList());
  EXPECT_EQ(parseError(nestedLists(257)), "yaml: line 1, column 257: nesting deeper than 256 levels");
  EXPECT_NE(parseError(nestedLists(100000)).find("nesting deeper than 256 levels"), std::string::npos);

  base::YamlLimits shallow;
  shallow.maxDepth = 3;
  EXPECT_TRUE(parseOk("a: {b: [1]}", shallow).isMap());
  EXPECT_NE(parseError("a: {b: [[1]]}", shallow).find("nesting deeper than 3 levels"), std::string::npos);
  // An alias counts with the depth of what it stands for.
  EXPECT_NE(parseError("x: &deep [[1]]\ny: {z: *deep}\n", shallow).find("nesting deeper than 3"), std::string::npos);
}

std::string billionLaughs() {
  std::string text = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char name = 'b'; name <= 'i'; ++name) {
    std::string previous(1, static_cast<char>(name - 1));
    text += std::string(1, name) + ": &" + name + " [";
    for (int copy = 0; copy < 9; ++copy) text += (copy ? ", *" : "*") + previous;
    text += "]\n";
  }
  return text;
}

TEST(YamlReader, AliasExpansionIsBounded) {
  std::string message = parseError(billionLaughs());
  EXPECT_NE(message.find("anchors and aliases expand beyond the limit of 33554432 bytes"), std::string::npos)
      << message;

  // One large string copied many times must hit the same bound.
  std::string wide = "s: &s '" + std::string(1 << 20, 'x') + "'\nl: [";
  for (int copy = 0; copy < 40; ++copy) wide += "*s, ";
  wide += "*s]\n";
  EXPECT_NE(parseError(wide).find("beyond the limit"), std::string::npos);

  base::YamlLimits tight;
  tight.maxAliasBytes = 4096;
  EXPECT_TRUE(parseOk("a: &a [1, 2]\nb: *a\nc: *a\n", tight).isMap());
  EXPECT_NE(parseError("a: &a '" + std::string(5000, 'y') + "'\nb: *a\n", tight).find("limit of 4096 bytes"),
            std::string::npos);
}

}  // namespace

#include "base/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/value_printer.h"

namespace {

using base::List;
using base::Map;
using base::Value;

// A small proxy-group configuration as the core manager edits it.
Value sampleConfig() {
  return Map{
      {"port", 7890},
      {"proxies", List{Map{{"name", "HK 01"}, {"type", "ss"}, {"port", 443}}}},
      {"proxy-groups",
       List{Map{{"name", "Auto"}, {"type", "url-test"}, {"proxies", List{"HK 01", "JP 02"}}}, "not a group"}},
      {"tun", Map{{"enable", false}, {"stack", "mixed"}}},
  };
}

TEST(Value, CopiesAreDeep) {
  Value original = sampleConfig();
  Value copy = original;
  copy.slot("tun").set("enable", true);
  copy.slot("proxy-groups").makeList()[0].set("proxies", List{"HK 01"});
  copy.slot("proxies").push(Map{{"name", "new"}});

  EXPECT_FALSE(original.get("tun").get("enable").asBool(true));
  EXPECT_EQ(original.get("proxy-groups").item(0).get("proxies").size(), 2u);
  EXPECT_EQ(original.get("proxies").size(), 1u);
  EXPECT_NE(original, copy);
  EXPECT_EQ(original, sampleConfig());
}

TEST(Value, MovedFromTreeKeepsNoSharedState) {
  Value original = sampleConfig();
  Value moved = std::move(original);
  original = Map{{"fresh", 1}};
  EXPECT_EQ(moved, sampleConfig());
  EXPECT_EQ(original.size(), 1u);
}

TEST(Value, WrongShapesReadAsEmpty) {
  const Value config = sampleConfig();
  const Value& port = config.get("port");
  EXPECT_EQ(port.asString(), "");
  EXPECT_TRUE(port.asList().empty());
  EXPECT_TRUE(port.asMap().empty());
  EXPECT_EQ(port.find("x"), nullptr);
  EXPECT_TRUE(port.get("x").isNull());
  EXPECT_TRUE(port.item(0).isNull());
  EXPECT_EQ(port.size(), 0u);

  EXPECT_EQ(config.get("tun").get("stack").asInt(), 0);
  EXPECT_EQ(config.get("tun").get("stack").asInt(-1), -1);
  EXPECT_FALSE(config.get("tun").get("stack").asBool());
  EXPECT_EQ(config.get("tun").get("stack").asDouble(2.5), 2.5);
  EXPECT_TRUE(config.get("missing").get("deeper").item(3).get("x").isNull());
  EXPECT_TRUE(config.get("proxy-groups").item(1).get("name").asString().empty());
  EXPECT_TRUE(config.get("proxy-groups").item(7).isNull());
  EXPECT_EQ(config.ifList(), nullptr);
  EXPECT_EQ(config.get("port").ifMap(), nullptr);
}

TEST(Value, NumbersConvertOnlyWhenExact) {
  struct Case {
    Value value;
    std::int64_t asInt;
    double asDouble;
  };
  const Case cases[] = {
      {Value(443), 443, 443.0},
      {Value(443.0), 443, 443.0},
      {Value(2.5), -1, 2.5},
      {Value(-7), -7, -7.0},
      {Value(9.3e18), -1, 9.3e18},  // above the int64 range
      {Value(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0},
      {Value(std::numeric_limits<double>::infinity()), -1, std::numeric_limits<double>::infinity()},
      {Value("443"), -1, -1},
      {Value(true), -1, -1},
      {Value(), -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.scalarText());
    EXPECT_EQ(c.value.asInt(-1), c.asInt);
    EXPECT_EQ(c.value.asDouble(-1), c.asDouble);
  }
  EXPECT_EQ(Value(std::uint64_t{18446744073709551615u}), Value(18446744073709551615.0));
  EXPECT_EQ(Value(std::uint64_t{42}), Value(42));
  EXPECT_EQ(Value(std::nan("")).asInt(-1), -1);
  EXPECT_TRUE(std::isnan(Value(std::nan("")).asDouble(-1)));
}

TEST(Value, SetKeepsPositionAndAppendsNewKeys) {
  Value group = Map{{"name", "Auto"}, {"type", "url-test"}, {"proxies", List{"a", "b"}}};
  group.set("type", "select");
  group.set("url", "http://x");
  group.set("proxies", List{"node"});

  std::vector<std::string> keys;
  for (const auto& [key, value] : group.asMap()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "proxies", "url"}));
  EXPECT_EQ(group.get("type").asString(), "select");
  EXPECT_EQ(group.get("proxies"), Value(List{"node"}));

  EXPECT_TRUE(group.erase("type"));
  EXPECT_FALSE(group.erase("type"));
  EXPECT_FALSE(group.contains("type"));
  EXPECT_EQ(group.size(), 3u);
}

TEST(Value, EditsOnOtherKindsReplaceThem) {
  Value scalar = "text";
  scalar.set("enable", true);
  EXPECT_TRUE(scalar.isMap());
  EXPECT_TRUE(scalar.get("enable").asBool());

  Value map = Map{{"a", 1}};
  map.push("item");
  EXPECT_EQ(map, Value(List{"item"}));

  Value nothing;
  nothing.slot("dns").slot("nameserver").push("1.1.1.1");
  EXPECT_EQ(nothing.get("dns").get("nameserver").item(0).asString(), "1.1.1.1");
  EXPECT_FALSE(Value(5).erase("x"));
}

// The shape of the core manager's group edit: only real lists of real maps
// are touched, anything else is skipped.
TEST(Value, FindListAndFindMapEditInPlaceOnlyTheRightShapes) {
  Value config = sampleConfig();
  config.set("rules", "not a list");
  int edited = 0;
  if (List* groups = config.findList("proxy-groups")) {
    for (Value& group : *groups) {
      if (Map* fields = group.ifMap()) {
        fields->set("proxies", List{"HK 01"});
        ++edited;
      }
    }
  }
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(config.get("proxy-groups").item(0).get("proxies"), Value(List{"HK 01"}));
  EXPECT_EQ(config.get("proxy-groups").item(1), Value("not a group"));

  EXPECT_EQ(config.findList("rules"), nullptr);
  EXPECT_EQ(config.findList("missing"), nullptr);
  EXPECT_EQ(config.findMap("proxies"), nullptr);
  ASSERT_NE(config.findMap("tun"), nullptr);
  config.findMap("tun")->set("enable", true);
  EXPECT_TRUE(config.get("tun").get("enable").asBool());
  const Value& readOnly = config;
  EXPECT_EQ(readOnly.findList("proxies")->size(), 1u);
  EXPECT_EQ(Value(5).findMap("tun"), nullptr);
}

TEST(Value, SelfReferencingEditsCopyFirst) {
  Value config = Map{{"a", List{1, 2}}};
  config.set("b", config.get("a"));
  config.set("c", config);
  EXPECT_EQ(config.get("b"), config.get("a"));
  EXPECT_EQ(config.get("c").size(), 2u);
  config.slot("a").push(config);
  EXPECT_EQ(config.get("a").size(), 3u);
}

TEST(Value, MapsCompareAsMappings) {
  Value left = Map{{"a", 1}, {"b", List{1, "x"}}};
  Value reordered = Map{{"b", List{1, "x"}}, {"a", 1}};
  EXPECT_EQ(left, reordered);
  EXPECT_NE(left, Value(Map{{"a", 1}, {"c", List{1, "x"}}}));
  EXPECT_NE(left, Value(Map{{"a", 1}}));
  EXPECT_NE(Value(List{1, 2}), Value(List{2, 1}));
}

TEST(Value, KindsNeverCompareEqualAcrossTypes) {
  const Value values[] = {Value(), Value(false), Value(0), Value(0.0), Value(""), Value(List{}), Value(Map{})};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    for (std::size_t j = 0; j < std::size(values); ++j) {
      EXPECT_EQ(values[i] == values[j], i == j) << values[i].kindName() << " vs " << values[j].kindName();
    }
  }
  EXPECT_EQ(Value(std::nan("")), Value(std::nan("")));
  EXPECT_EQ(Value(-0.0), Value(0.0));
}

TEST(Value, MapLiteralKeepsLastOfRepeatedKey) {
  Map map{{"a", 1}, {"b", 2}, {"a", 3}};
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.entries()[0].key, "a");
  EXPECT_EQ(map.get("a").asInt(), 3);
}

TEST(Value, ScalarTextAndKindNames) {
  struct Case {
    Value value;
    std::string text;
    std::string_view kind;
  };
  const Case cases[] = {
      {Value(), "", "null"},
      {Value(true), "true", "bool"},
      {Value(-12), "-12", "int"},
      {Value(1.5), "1.5", "float"},
      {Value(443.0), "443.0", "float"},
      {Value(1e21), "1.0e+21", "float"},
      {Value(-std::numeric_limits<double>::infinity()), "-.inf", "float"},
      {Value("06510554"), "06510554", "string"},
      {Value(List{1}), "", "list"},
      {Value(Map{{"a", 1}}), "", "map"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.scalarText(), c.text);
    EXPECT_EQ(c.value.kindName(), c.kind);
  }
}

}  // namespace

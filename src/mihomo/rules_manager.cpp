#include "mihomo/rules_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "base/files.h"
#include "base/yaml.h"
#include "mihomo/rule_text.h"

namespace mihomo {
namespace {

constexpr std::string_view kKeys[] = {"prepend", "append", "delete"};

// A profile names one file directly inside the rules directory.
base::Result<void> checkProfile(std::string_view profile) {
  if (profile == "." || profile == ".." || profile.find_first_of("/\\") != std::string_view::npos) {
    return base::fail(fmt::format("无效的规则配置名: \"{}\"", profile));
  }
  return {};
}

// Entries of one key, read as a list of texts the way the core's YAML
// decoder fills a list of strings: scalars by their text, null as "".
base::Result<std::vector<std::string>> readEntries(const base::Value& value) {
  std::vector<std::string> entries;
  if (value.isNull()) return entries;
  if (!value.isList())
    return base::fail(
        fmt::format("yaml: unmarshal errors: cannot unmarshal !!{} into []string", value.isMap() ? "map" : "str"));
  for (const base::Value& item : value.asList()) {
    if (!item.isScalar()) {
      return base::fail(
          fmt::format("yaml: unmarshal errors: cannot unmarshal !!{} into string", item.isMap() ? "map" : "seq"));
    }
    entries.push_back(item.scalarText());
  }
  return entries;
}

base::Result<RuleFile> decodeRuleFile(const base::Value& document) {
  RuleFile file;
  if (document.isNull()) return file;
  if (!document.isMap()) {
    return base::fail(fmt::format("yaml: unmarshal errors: cannot unmarshal !!{} into mihomo.RuleFile",
                                  document.isList() ? "seq" : "str"));
  }
  std::vector<std::string>* lists[] = {&file.Prepend, &file.Append, &file.Delete};
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    auto entries = readEntries(document.get(kKeys[i]));
    if (!entries) return std::unexpected(entries.error());
    *lists[i] = std::move(*entries);
  }
  return file;
}

std::string encodeRuleFile(const RuleFile& file) {
  base::Map document;
  const std::vector<std::string>* lists[] = {&file.Prepend, &file.Append, &file.Delete};
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (lists[i]->empty()) continue;
    base::List entries(lists[i]->begin(), lists[i]->end());
    document.appendUnchecked(std::string(kKeys[i]), std::move(entries));
  }
  return base::toYaml(base::Value(std::move(document)));
}

// Makes "rules" a flat list of texts in place: nested lists become their
// texts joined with ",", anything else that is not a text is dropped, and a
// "rules" that is missing or not a list becomes an empty list.
base::List& flattenRules(base::Map& config) {
  base::List& rules = config.slot("rules").makeList();
  for (base::Value& rule : rules) {
    const base::List* parts = rule.ifList();
    if (parts == nullptr) continue;
    std::string joined;
    bool first = true;
    for (const base::Value& part : *parts) {
      if (!part.isString()) continue;
      if (!first) joined.push_back(',');
      joined.append(part.asString());
      first = false;
    }
    rule = base::Value(std::move(joined));
  }
  std::erase_if(rules, [](const base::Value& rule) { return !rule.isString(); });
  return rules;
}

void deleteRules(base::List& rules, const std::vector<std::string>& doomed) {
  if (doomed.empty()) return;
  std::unordered_set<std::string_view> set(doomed.begin(), doomed.end());
  std::erase_if(rules, [&](const base::Value& rule) { return set.contains(rule.asString()); });
}

// Position rules go into `rules` one by one; plain ones are returned in order.
template <class IndexOf>
base::List insertPositionRules(base::List& rules, const std::vector<std::string>& entries, IndexOf indexOf) {
  base::List plain;
  for (const std::string& entry : entries) {
    if (auto position = parsePositionRule(entry)) {
      std::size_t index = indexOf(position->position, rules.size());
      rules.emplace(rules.begin() + static_cast<std::ptrdiff_t>(index), position->rule);
    } else {
      plain.emplace_back(entry);
    }
  }
  return plain;
}

}  // namespace

void applyRuleFile(base::Map& config, const RuleFile& file) {
  if (file.empty()) return;
  base::List& rules = flattenRules(config);
  deleteRules(rules, file.Delete);
  if (!file.Prepend.empty()) {
    base::List plain = insertPositionRules(rules, file.Prepend, prependIndex);
    rules.insert(rules.begin(), std::make_move_iterator(plain.begin()), std::make_move_iterator(plain.end()));
  }
  if (!file.Append.empty()) {
    base::List plain = insertPositionRules(rules, file.Append, appendIndex);
    rules.insert(rules.end(), std::make_move_iterator(plain.begin()), std::make_move_iterator(plain.end()));
  }
}

RulesManager::RulesManager(std::string rulesDir) : rulesDir_(std::move(rulesDir)) {}

std::string RulesManager::GetRulePath(std::string_view profile) const {
  return rulesDir_ + "/" + std::string(profile.empty() ? kDefaultRuleProfile : profile) + ".yaml";
}

base::Result<RuleFile> RulesManager::LoadRuleFile(std::string_view profile) const {
  if (auto checked = checkProfile(profile); !checked) return std::unexpected(checked.error());
  auto text = base::readFile(GetRulePath(profile));
  if (!text) {
    if (text.error().isNotFound()) return RuleFile{};
    return base::fail("读取规则文件失败: ", text.error());
  }
  auto document = base::parseYaml(*text);
  if (!document) return base::fail("解析规则文件失败: ", document.error());
  auto file = decodeRuleFile(*document);
  if (!file) return base::fail("解析规则文件失败: ", file.error());
  return file;
}

base::Result<void> RulesManager::SaveRuleFile(std::string_view profile, const RuleFile& file) const {
  if (auto checked = checkProfile(profile); !checked) return std::unexpected(checked.error());
  if (auto made = base::makeDirectories(rulesDir_); !made) return base::fail("创建规则目录失败: ", made.error());
  if (auto written = base::writeFileAtomic(GetRulePath(profile), encodeRuleFile(file), base::kPlainFileMode);
      !written) {
    return base::fail("写入规则文件失败: ", written.error());
  }
  return {};
}

base::Result<void> RulesManager::ApplyRules(base::Map& config, std::string_view profile) const {
  auto file = LoadRuleFile(profile);
  if (!file) return std::unexpected(file.error());
  applyRuleFile(config, *file);
  return {};
}

}  // namespace mihomo

// Manager::AdjustConfig: the run configuration generated at every connect.
#include <algorithm>

#include "base/log.h"
#include "mihomo/lan_exposure.h"
#include "mihomo/manager.h"
#include "mihomo/node_selection.h"
#include "mihomo/smart_override.h"

namespace mihomo {
namespace {

std::string upperAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

// The node's "name" when it is non-empty text, else its "tag", else "".
std::string descriptorName(const base::Value* node) {
  if (node == nullptr) return {};
  const std::string& name = node->get("name").asString();
  return name.empty() ? node->get("tag").asString() : name;
}

// A deep copy of the tree stands for the write-and-read-back through YAML:
// the reader gives back exactly what the writer was given.
base::Result<base::Value> copyConfiguration(const base::Value& input) {
  if (input.isNull()) return base::Value(base::Map());
  if (!input.isMap()) {
    return base::fail("反序列化配置失败: ",
                      base::Error(fmt::format("a configuration is a mapping, not a {}", input.kindName())));
  }
  return input;
}

// Global mode's catch-all group: the first group's name, else "自动选择".
std::string firstGroupName(const base::Map& config) {
  const base::Value& first = config.get("proxy-groups").item(0);
  const std::string& name = first.get("name").asString();
  return name.empty() ? std::string(kDefaultGlobalGroup) : name;
}

}  // namespace

base::Result<base::Value> Manager::AdjustConfig(const base::Value& input, std::string_view mode,
                                                const base::Value* node) {
  // The mode is checked before the copy; nothing observable happens in between.
  const std::string upperMode = upperAscii(mode);
  if (upperMode != "RULE" && upperMode != "GLOBAL") return base::fail(fmt::format("不支持的模式: {}", mode));

  auto copied = copyConfiguration(input);
  if (!copied) return std::unexpected(copied.error());
  base::Value& result = *copied;
  base::Map& config = *result.ifMap();
  config.set("socks-port", kSocksPort);
  config.set("port", kHTTPPort);
  applyLanAccess(config, allowLan_);

  if (upperMode == "RULE") {
    if (auto adjusted = adjustRuleMode(result, descriptorName(node), node != nullptr); !adjusted) {
      return std::unexpected(adjusted.error());
    }
  } else if (auto adjusted = adjustGlobalMode(config, node); !adjusted) {
    return std::unexpected(adjusted.error());
  }
  applyTunSettings(config);
  if (auto applied = rulesManager_.ApplyRules(config, kDefaultRuleProfile); !applied) {
    return base::fail("应用规则文件失败: ", applied.error());
  }
  return copied;
}

base::Result<void> Manager::adjustRuleMode(base::Value& result, const std::string& nodeName, bool hasNode) {
  if (hasNode && !nodeName.empty()) {
    if (auto forced = forceNodeInGroups(*result.ifMap(), nodeName); !forced) {
      base::logf("[Mihomo] ⚠️ 强制节点到代理组失败: {}，继续处理", forced.error().message());
    }
  }
  if (!isSmartCore_) {
    base::log("[Mihomo] ℹ️ 检测到普通 Mihomo 内核，跳过 Smart Override（需要 mihomo-smart 内核）");
    return {};
  }
  auto smart = ApplySmartOverride(&result, kSmartGroupName, kSmartUseLightGBM, kSmartCollectData, kSmartStrategy,
                                  kSmartCollectorSize);
  if (!smart) return base::fail("应用 Smart 覆写失败: ", smart.error());
  if (!nodeName.empty()) prioritizeNodeInSmartGroups(*result.ifMap(), smart->SmartGroupNames, nodeName);
  return {};
}

base::Result<void> Manager::adjustGlobalMode(base::Map& config, const base::Value* node) {
  if (node != nullptr) {
    if (auto selected = selectNode(config, *node); !selected) return base::fail("选择节点失败: ", selected.error());
  }
  base::List rules;
  rules.emplace_back("MATCH," + firstGroupName(config));
  config.set("rules", std::move(rules));
  return {};
}

void Manager::applyTunSettings(base::Map& config) {
  auto settings = GetTUNConfig();
  if (!settings) {
    base::logf("[Mihomo] ⚠️ 获取 TUN 配置失败: {}，跳过 TUN 调整", settings.error().message());
    return;
  }
  if (settings->Enable) {
    config.set("tun", tunSection(*settings));
    base::log("[Mihomo] ✅ 已应用 TUN 配置");
    return;
  }
  base::Value* tun = config.find("tun");
  if (tun == nullptr) return;
  if (tun->isMap()) {
    tun->set("enable", false);
  } else {
    config.erase("tun");
  }
}

}  // namespace mihomo

// The fixture panel's plans and coupons.

#include "fixture_portal_support.h"

namespace {

using portal_testing::baseScenario;
using portal_testing::json;
using portal_testing::kAnn;
using portal_testing::kBob;
using portal_testing::PortalTest;

// ann is on plan 1; bob has none.
json planScenario() {
  json scenario = baseScenario();
  scenario["plans"] = {
      {{"id", 1}, {"name", "Standard"}, {"sort", 2}, {"transfer_enable", 100}, {"device_limit", 3},
       {"content", "{{transfer}} GB, {{devices}} devices, {{speed}}, reset {{reset_method}}"},
       {"prices", {{"monthly", 19.99}, {"reset_traffic", 5}}}},
      {{"id", 2}, {"name", "Premium"}, {"sort", 1}, {"prices", {{"year_price", 199}}}, {"tags", {"best"}}},
      {{"id", 3}, {"name", "Hidden"}, {"show", false}, {"prices", {{"monthly", 5}}}},
      {{"id", 4}, {"name", "Not for sale"}, {"sell", 0}, {"prices", {{"monthly", 5}}}},
      {{"id", 5}, {"name", "Full"}, {"capacity_limit", 1}, {"prices", {{"monthly", 5}}}},
      {{"id", 6}, {"name", "Gone"}, {"capacity_limit", 0}, {"prices", {{"monthly", 5}}}},
  };
  json full = {{"email", "carl@example.com"}, {"auth_data", "Bearer carl"},
               {"subscribe", {{"plan_id", 5}, {"transfer_enable", 1}, {"expired_at", nullptr}}}};
  scenario["accounts"].push_back(full);
  return scenario;
}

class PortalPlanTest : public PortalTest {
 protected:
  PortalPlanTest() : PortalTest(planScenario()) {}
};

TEST_F(PortalPlanTest, ListShowsPlansOnSaleWithPlacesLeftInSortOrder) {
  const json plans = get("user/plan/fetch").data();
  std::vector<std::string> names;
  for (const json& plan : plans) names.push_back(plan.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"Premium", "Standard"}));
  const json standard = plans[1];
  // Float cents, noise included: 19.99 × 100.
  EXPECT_EQ(standard.at("month_price").dump(), "1998.9999999999998");
  EXPECT_EQ(standard.at("reset_price").dump(), "500.0");
  EXPECT_EQ(standard.at("year_price"), nullptr);
  EXPECT_EQ(plans[0].at("year_price").dump(), "19900.0");  // a legacy key in the scenario works as well
  EXPECT_EQ(standard.at("content"), "100 GB, 3 devices, 不限制, reset 按月");
  EXPECT_EQ(standard.at("capacity_limit"), nullptr);
  for (const char* key : {"id", "group_id", "tags", "quarter_price", "half_year_price", "two_year_price",
                          "three_year_price", "onetime_price", "transfer_enable", "speed_limit", "device_limit",
                          "show", "sell", "renew", "reset_traffic_method", "sort", "created_at", "updated_at"}) {
    EXPECT_TRUE(standard.contains(key)) << key;
  }
  const auto english = get("user/plan/fetch", kAnn, {{"Content-Language", "en-US"}}).data();
  EXPECT_EQ(english[1].at("content"), "100 GB, 3 devices, No Limit, reset Monthly");
}

TEST_F(PortalPlanTest, OnePlanIsShownToWhoeverMayBuyOrRenewIt) {
  const struct {
    const char* authorization;
    int plan;
    bool shown;
  } cases[] = {
      {kBob, 1, true},    {kBob, 3, false},   {kBob, 4, false}, {kBob, 5, false},
      {kBob, 99, false},  {"Bearer carl", 5, true},  // a full plan, renewed by its own user
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(std::string(item.authorization) + " plan " + std::to_string(item.plan));
    const auto reply = get("user/plan/fetch?id=" + std::to_string(item.plan), item.authorization);
    EXPECT_EQ(reply.status, item.shown ? 200 : 400);
    if (!item.shown) {
      EXPECT_EQ(reply.message(), "订阅计划不存在");
    }
  }
  EXPECT_EQ(get("user/plan/fetch?id=5", "Bearer carl").data().at("capacity_limit"), 1);
  json scenario = planScenario();
  scenario["accounts"][2]["subscribe"]["plan_id"] = 6;
  useScenario(scenario);
  EXPECT_EQ(get("user/plan/fetch?id=6", "Bearer carl").data().at("capacity_limit"), "Sold out");
}

json couponScenario() {
  json scenario = planScenario();
  scenario["coupons"] = {
      {{"id", 1}, {"code", "TENOFF"}, {"type", 2}, {"value", 10}},
      {{"id", 2}, {"code", "PLANONE"}, {"type", 1}, {"value", 500}, {"limit_plan_ids", {1}},
       {"limit_period", {"month_price"}}},
      {{"id", 3}, {"code", "USEDUP"}, {"limit_use", 0}},
      {{"id", 4}, {"code", "LATER"}, {"started_at", 4102444800LL}},
      {{"id", 5}, {"code", "OVER"}, {"ended_at", 1000}},
      {{"id", 6}, {"code", "HIDDEN"}, {"show", false}},
      {{"id", 7}, {"code", "ONCE"}, {"limit_use_with_user", 1}},
  };
  scenario["accounts"][0]["orders"] = {{{"plan_id", 1}, {"coupon_id", 7}, {"status", 3}}};
  return scenario;
}

TEST_F(PortalPlanTest, CouponChecksGiveThePanelsReasons) {
  useScenario(couponScenario());
  const struct {
    json body;
    int status;
    const char* message;
  } cases[] = {
      {{{"code", "tenoff"}, {"plan_id", 2}}, 200, "操作成功"},
      {{{"code", "PLANONE"}, {"plan_id", "1"}, {"period", "monthly"}}, 200, "操作成功"},
      {{{"code", "PLANONE"}, {"plan_id", 2}, {"period", "month_price"}}, 400, "该订阅无法使用此优惠码"},
      {{{"code", "PLANONE"}, {"plan_id", 1}, {"period", "year_price"}}, 400, "此优惠券无法用于该付款周期"},
      {{{"code", "USEDUP"}, {"plan_id", 1}}, 400, "优惠券已无可用次数"},
      {{{"code", "LATER"}, {"plan_id", 1}}, 400, "优惠券还未到可用时间"},
      {{{"code", "OVER"}, {"plan_id", 1}}, 400, "优惠券已过期"},
      {{{"code", "HIDDEN"}, {"plan_id", 1}}, 400, "优惠券无效"},
      {{{"code", "NOSUCH"}, {"plan_id", 1}}, 400, "优惠券无效"},
      {{{"code", "ONCE"}, {"plan_id", 1}}, 400, "该优惠券每人只能用 1 次"},
      {{{"code", "0"}, {"plan_id", 1}}, 422, "优惠券不能为空"},
      {{{"plan_id", 1}}, 422, "validation.required"},
      {{{"code", "TENOFF"}, {"plan_id", "one"}}, 422, "validation.integer"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.body.dump());
    const auto reply = post("user/coupon/check", item.body);
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
  // bob never used ONCE.
  EXPECT_EQ(post("user/coupon/check", {{"code", "ONCE"}, {"plan_id", 1}}, kBob).status, 200);
  const json coupon = post("user/coupon/check", {{"code", "planone"}, {"plan_id", 1}}).data();
  EXPECT_EQ(coupon.at("code"), "PLANONE");
  EXPECT_EQ(coupon.at("limit_plan_ids"), json{"1"});
  EXPECT_EQ(coupon.at("limit_period"), json{"month_price"});
  EXPECT_EQ(post("user/coupon/check", {{"code", "TENOFF"}, {"plan_id", 1}}).data().at("limit_plan_ids"), nullptr);
}

}  // namespace

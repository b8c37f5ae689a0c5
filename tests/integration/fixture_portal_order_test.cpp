// The fixture panel's orders: placing, listing, paying (through the control
// API, as a payment callback would), opening and cancelling.

#include <ctime>

#include "fixture_portal_support.h"

namespace {

using portal_testing::baseScenario;
using portal_testing::json;
using portal_testing::kAnn;
using portal_testing::kBob;
using portal_testing::PortalTest;
using portal_testing::Reply;

constexpr long long kGigabyte = 1073741824LL;

// ann is on plan 1 until 2100; bob has no plan.
json orderScenario() {
  json scenario = baseScenario();
  scenario["plans"] = {
      {{"id", 1}, {"name", "Standard"}, {"transfer_enable", 100}, {"speed_limit", 50},
       {"prices", {{"monthly", 19.99}, {"yearly", 199}, {"reset_traffic", 5}}}},
      {{"id", 2}, {"name", "Premium"}, {"transfer_enable", 300}, {"prices", {{"monthly", 40}, {"onetime", 99}}}},
      {{"id", 3}, {"name", "Retired"}, {"show", false}, {"renew", false}, {"prices", {{"monthly", 5}}}},
      {{"id", 4}, {"name", "Free"}, {"prices", {{"monthly", 0}}}},
  };
  scenario["payment_methods"] = {
      {{"id", 1}, {"name", "QR"}, {"payment", "AlipayF2F"}, {"checkout_type", 0}, {"handling_fee_percent", 0.6},
       {"checkout_data", "qr://{{trade_no}}"}},
      {{"id", 2}, {"name", "Page"}, {"payment", "Stripe"}, {"handling_fee_fixed", 100}, {"sort", -1}},
      {{"id", 3}, {"name", "Off"}, {"enable", false}},
  };
  scenario["coupons"] = {{{"id", 1}, {"code", "HALF"}, {"type", 2}, {"value", 50}, {"limit_use", 1}}};
  return scenario;
}

class PortalOrderTest : public PortalTest {
 protected:
  PortalOrderTest() : PortalTest(orderScenario()) {}

  Reply order(const json& body, const std::string& authorization = kAnn) {
    return post("user/order/save", body, authorization);
  }
  std::string placed(const json& body, const std::string& authorization = kAnn) {
    const auto reply = order(body, authorization);
    EXPECT_EQ(reply.status, 200) << reply.text;
    return reply.status == 200 ? reply.data().get<std::string>() : std::string();
  }
  json detail(const std::string& tradeNo, const std::string& authorization = kAnn) {
    return get("user/order/detail?trade_no=" + tradeNo, authorization).data();
  }
};

TEST_F(PortalOrderTest, SaveRefusesWhatThePanelRefuses) {
  const struct {
    const char* name;
    json body;
    int status;
    const char* message;
  } cases[] = {
      {"no plan", {{"period", "month_price"}}, 422, "套餐 ID 不能为空 (and 1 more error)"},
      {"no period", {{"plan_id", 1}}, 422, "套餐周期不能为空"},
      {"stored period name", {{"plan_id", 1}, {"period", "monthly"}}, 422, "套餐周期参数有误"},
      {"unknown plan", {{"plan_id", 99}, {"period", "month_price"}}, 422, "validation.exists"},
      {"unpriced period", {{"plan_id", 1}, {"period", "quarter_price"}}, 400, "该订阅周期无法进行购买，请选择其它周期"},
      {"retired plan", {{"plan_id", 3}, {"period", "month_price"}}, 400, "该订阅已售罄，请更换其它订阅"},
      {"coupon for nothing", {{"plan_id", 1}, {"period", "month_price"}, {"coupon_code", "NOPE"}}, 400, "优惠券无效"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const auto reply = order(item.body);
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
  const auto reset = order({{"plan_id", 1}, {"period", "reset_price"}}, kBob);
  EXPECT_EQ(reset.message(), "订阅已过期或无有效订阅，无法购买重置包");
  EXPECT_TRUE(get("user/order/fetch").data().empty());
}

TEST_F(PortalOrderTest, OnlyOneUnfinishedOrderAtATime) {
  const std::string first = placed({{"plan_id", 1}, {"period", "month_price"}});
  const auto second = order({{"plan_id", 2}, {"period", "month_price"}});
  EXPECT_EQ(second.status, 400);
  EXPECT_EQ(second.message(), "您有未付款或开通中的订单，请稍后再试或将其取消");
  panel().payOrder(first, false);  // paid, not yet opened
  EXPECT_EQ(order({{"plan_id", 2}, {"period", "month_price"}}).status, 400);
  ASSERT_EQ(post("user/order/cancel", {{"trade_no", first}}).message(), "只可以取消待支付订单");
}

TEST_F(PortalOrderTest, AmountsComeFromFloatCentsCouponAccountDiscountAndBalance) {
  json scenario = orderScenario();
  scenario["accounts"][1]["user"] = {{"balance", 300}, {"discount", 10}};
  useScenario(scenario);
  const std::string tradeNo = placed({{"plan_id", 1}, {"period", "month_price"}, {"coupon_code", "half"}}, kBob);
  EXPECT_EQ(tradeNo.size(), 25u);
  const json order = detail(tradeNo, kBob);
  // (int)1998.9999999999998 = 1998; half off 999; 10 % of 1998 more: 1198.8 → 1199; 300 from the balance.
  EXPECT_EQ(order.at("discount_amount"), 1199);
  EXPECT_EQ(order.at("balance_amount"), 300);
  EXPECT_EQ(order.at("total_amount"), 1998 - 1199 - 300);
  EXPECT_EQ(order.at("coupon_id"), 1);
  EXPECT_EQ(order.at("type"), 1);
  EXPECT_EQ(order.at("period"), "month_price");
  EXPECT_EQ(order.at("status"), 0);
  EXPECT_EQ(get("user/info", kBob).data().at("balance"), 0);
  // The coupon's one use is spent by placing the order, paid or not.
  ASSERT_EQ(post("user/order/cancel", {{"trade_no", tradeNo}}, kBob).data(), true);
  EXPECT_EQ(get("user/info", kBob).data().at("balance"), 300);
  EXPECT_EQ(post("user/coupon/check", {{"code", "HALF"}, {"plan_id", 1}}, kBob).message(), "优惠券已无可用次数");
}

TEST_F(PortalOrderTest, OrderTypesFollowTheAccountsPlan) {
  const struct {
    const char* authorization;
    json body;
    int type;
  } cases[] = {
      {kAnn, {{"plan_id", 1}, {"period", "year_price"}}, 2},   // renewal
      {kAnn, {{"plan_id", 2}, {"period", "month_price"}}, 3},  // change
      {kAnn, {{"plan_id", 1}, {"period", "reset_price"}}, 4},  // traffic reset
      {kBob, {{"plan_id", 1}, {"period", "month_price"}}, 1},  // new
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.body.dump());
    const std::string tradeNo = placed(item.body, item.authorization);
    EXPECT_EQ(detail(tradeNo, item.authorization).at("type"), item.type);
    post("user/order/cancel", {{"trade_no", tradeNo}}, item.authorization);
  }
  json scenario = orderScenario();
  scenario["settings"] = {{"plan_change_enable", 0}};
  useScenario(scenario);
  EXPECT_EQ(order({{"plan_id", 2}, {"period", "month_price"}}).message(), "目前不允许更改订阅，请联系客服或提交工单操作");
}

TEST_F(PortalOrderTest, ListAndDetailShowOrdersWithTheirPlanAndPayment) {
  const std::string tradeNo = placed({{"plan_id", 2}, {"period", "onetime_price"}}, kBob);
  const auto checkout = post("user/order/checkout", {{"trade_no", tradeNo}, {"method", 1}}, kBob);
  ASSERT_EQ(checkout.status, 200);

  const json list = get("user/order/fetch", kBob).data();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("plan").at("name"), "Premium");
  EXPECT_EQ(list[0].at("plan").at("onetime_price").dump(), "9900.0");
  for (const char* key : {"id", "invite_user_id", "user_id", "plan_id", "coupon_id", "payment_id", "type", "period",
                          "trade_no", "callback_no", "total_amount", "handling_amount", "discount_amount",
                          "surplus_amount", "refund_amount", "balance_amount", "surplus_order_ids", "status",
                          "commission_status", "commission_balance", "actual_commission_balance", "paid_at",
                          "created_at", "updated_at"}) {
    EXPECT_TRUE(list[0].contains(key)) << key;
  }
  EXPECT_TRUE(get("user/order/fetch?status=3", kBob).data().empty());
  EXPECT_EQ(get("user/order/fetch?status=0", kBob).data().size(), 1u);
  EXPECT_EQ(get("user/order/fetch?status=5", kBob).message(), "validation.in");
  EXPECT_EQ(get("user/order/fetch?status=x", kBob).message(), "validation.integer (and 1 more error)");

  const json shown = detail(tradeNo, kBob);
  EXPECT_EQ(shown.at("payment"), (json{{"id", 1}, {"name", "QR"}, {"payment", "AlipayF2F"}, {"icon", nullptr}}));
  EXPECT_EQ(shown.at("try_out_plan_id"), 0);
  EXPECT_EQ(shown.at("plan").at("id"), 2);
  EXPECT_EQ(get("user/order/detail", kBob).message(), "validation.required");
  EXPECT_EQ(get("user/order/detail?trade_no=" + tradeNo).message(), "订单不存在或已支付");  // not ann's
}

TEST_F(PortalOrderTest, PaymentMethodsListTheEnabledOnesWithTheirFees) {
  const json methods = get("user/order/getPaymentMethod").data();
  ASSERT_EQ(methods.size(), 2u);
  EXPECT_EQ(methods[0], (json{{"id", 2}, {"name", "Page"}, {"payment", "Stripe"}, {"icon", nullptr},
                              {"handling_fee_fixed", 100}, {"handling_fee_percent", nullptr}}));
  EXPECT_EQ(methods[1].at("handling_fee_percent"), "0.60");
}

TEST_F(PortalOrderTest, CheckoutAnswersAsThePaymentMethodSays) {
  const std::string tradeNo = placed({{"plan_id", 2}, {"period", "month_price"}}, kBob);
  const struct {
    json method;
    int status;
    json body;
  } cases[] = {
      {3, 400, nullptr},
      {99, 400, nullptr},
      {1, 200, {{"type", 0}, {"data", "qr://" + tradeNo}}},
      {2, 200, {{"type", 1}, {"data", panel().baseUrl() + "/__fixture/pay/" + tradeNo}}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.method.dump());
    const auto reply = post("user/order/checkout", {{"trade_no", tradeNo}, {"method", item.method}}, kBob);
    EXPECT_EQ(reply.status, item.status);
    if (item.status == 200) {
      EXPECT_EQ(reply.body, item.body);  // no envelope
    } else {
      EXPECT_EQ(reply.message(), "支付方式不可用");
    }
  }
  // The last checkout chose the page, with its fixed fee.
  EXPECT_EQ(detail(tradeNo, kBob).at("handling_amount"), 100);
  EXPECT_EQ(detail(tradeNo, kBob).at("payment_id"), 2);
  EXPECT_EQ(post("user/order/checkout", {{"trade_no", "nope"}, {"method", 1}}, kBob).message(), "订单不存在或已支付");
}

TEST_F(PortalOrderTest, AFreeOrderOpensAtCheckout) {
  const std::string tradeNo = placed({{"plan_id", 4}, {"period", "month_price"}}, kBob);
  const auto checkout = post("user/order/checkout", {{"trade_no", tradeNo}, {"method", 99}}, kBob);
  EXPECT_EQ(checkout.body, (json{{"type", -1}, {"data", true}}));
  EXPECT_EQ(get("user/order/check?trade_no=" + tradeNo, kBob).data(), 3);
  EXPECT_EQ(get("user/info", kBob).data().at("plan_id"), 4);
}

TEST_F(PortalOrderTest, APaymentFromTheControlApiOpensTheOrderForThePagesPolling) {
  const std::string tradeNo = placed({{"plan_id", 1}, {"period", "month_price"}}, kBob);
  EXPECT_EQ(get("user/order/check?trade_no=" + tradeNo, kBob).data(), 0);
  const json paid = panel().payOrder(tradeNo);
  EXPECT_EQ(paid.at("status"), 3);
  EXPECT_EQ(get("user/order/check?trade_no=" + tradeNo, kBob).data(), 3);
  EXPECT_EQ(get("user/order/check?trade_no=" + tradeNo).message(), "订单不存在");

  const json info = get("user/info", kBob).data();
  EXPECT_EQ(info.at("plan_id"), 1);
  EXPECT_EQ(info.at("transfer_enable"), 100 * kGigabyte);
  const long long month = info.at("expired_at").get<long long>() - std::time(nullptr);
  EXPECT_GT(month, 27 * 86400);
  EXPECT_LT(month, 32 * 86400);
  const json subscribe = get("user/getSubscribe", kBob).data();
  EXPECT_EQ(subscribe.at("plan_id"), 1);
  EXPECT_EQ(subscribe.at("speed_limit"), 50);
  EXPECT_EQ(subscribe.at("plan").at("name"), "Standard");
  EXPECT_THROW(panel().payOrder(tradeNo), std::runtime_error);

  httplib::Client browser("127.0.0.1", panel().port());
  const auto page = browser.Get("/__fixture/pay/" + tradeNo);
  EXPECT_EQ(page->status, 409);
}

TEST_F(PortalOrderTest, OpeningAOneTimeOrTrafficResetChangesTheAccountAccordingly) {
  json scenario = orderScenario();
  scenario["accounts"][0]["subscribe"]["u"] = 5000;
  useScenario(scenario);
  panel().payOrder(placed({{"plan_id", 1}, {"period", "reset_price"}}));
  json info = get("user/getSubscribe").data();
  EXPECT_EQ(info.at("u"), 0);
  EXPECT_EQ(info.at("expired_at"), 4102444800LL);

  panel().payOrder(placed({{"plan_id", 2}, {"period", "onetime_price"}}));
  info = get("user/getSubscribe").data();
  EXPECT_EQ(info.at("plan_id"), 2);
  EXPECT_EQ(info.at("expired_at"), nullptr);
  EXPECT_EQ(info.at("transfer_enable"), 300 * kGigabyte);
}

TEST_F(PortalOrderTest, CancelRefusals) {
  const std::string tradeNo = placed({{"plan_id", 1}, {"period", "month_price"}}, kBob);
  const struct {
    json body;
    const std::string authorization;
    int status;
    const char* message;
  } cases[] = {
      {json::object(), kBob, 422, "参数错误"},
      {{{"trade_no", "nope"}}, kBob, 400, "订单不存在"},
      {{{"trade_no", tradeNo}}, kAnn, 400, "订单不存在"},
      {{{"trade_no", tradeNo}}, kBob, 200, "操作成功"},
      {{{"trade_no", tradeNo}}, kBob, 400, "只可以取消待支付订单"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.body.dump());
    const auto reply = post("user/order/cancel", item.body, item.authorization);
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
  EXPECT_EQ(get("user/order/check?trade_no=" + tradeNo, kBob).data(), 2);
}

}  // namespace

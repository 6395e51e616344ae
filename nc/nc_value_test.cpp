#include "nc/nc_value.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(NCValueTest, RoundsHalvesAwayFromZero) {
  struct Case { double mm; int units; };
  for (const Case& c : {Case{10.5, 10500}, Case{0.0015, 2}, Case{-0.0015, -2}, Case{-0.5, -500},
                        Case{1.23449, 1234}, Case{0.0, 0}}) {
    const auto value = NCValue::FromMm(c.mm);
    ASSERT_TRUE(value) << c.mm;
    EXPECT_EQ(value->units, c.units) << c.mm;
    EXPECT_EQ(value->value(), c.units / 1000.0) << c.mm;
  }
}

TEST(NCValueTest, RefusesValuesBeyondTheUnitRange) {
  EXPECT_TRUE(NCValue::FromMm(2147483.647));
  EXPECT_FALSE(NCValue::FromMm(2147483.648));
  EXPECT_FALSE(NCValue::FromMm(-2147483.648));
  EXPECT_FALSE(NCValue::FromMm(1e300));
  EXPECT_FALSE(NCValue::FromMm(std::numeric_limits<double>::quiet_NaN()));
  NCValue kept = NCValue::FromUnits(5);
  EXPECT_FALSE(kept.Set(1e12));
  EXPECT_EQ(kept.units, 5);
}

TEST(NCValueTest, IncrementalSumsStayExact) {
  // 0.1 added ten thousand times as doubles drifts; on the unit counts it does not.
  NCValue position = NCValue::FromUnits(0);
  const NCValue step = *NCValue::FromMm(0.1);
  double drifting = 0.0;
  for (int i = 0; i < 10000; ++i) {
    position = *AddValues(position, step);
    drifting += 0.1;
  }
  EXPECT_EQ(position.units, 1000000);
  EXPECT_EQ(position.value(), 1000.0);
  EXPECT_NE(drifting, 1000.0);
  EXPECT_EQ(SubtractValues(position, step)->units, 999900);
  EXPECT_FALSE(AddValues(NCValue::FromUnits(INT32_MAX), NCValue::FromUnits(1)));
}

TEST(NCValueTest, EveryValueIsOnTheGrid) {
  // A value is its count: whatever mm it came from, it reads back as the
  // count / 1000 it was rounded to, and a copy or a sum is the same count.
  for (const double mm : {1.00049, 1.0006, -0.12345, 2147483.6474, -2147483.6474}) {
    const auto value = NCValue::FromMm(mm);
    ASSERT_TRUE(value) << mm;
    EXPECT_EQ(value->value(), value->units / 1000.0) << mm;
    EXPECT_EQ(NCValue::FromMm(value->value())->units, value->units) << mm;
    const NCValue copied = *value;
    EXPECT_EQ(copied.units, value->units);
  }
  EXPECT_EQ(NCValue::FromMm(1.0006)->units, 1001);
  const auto sum = AddValues(*NCValue::FromMm(1.0006), NCValue::FromUnits(1));
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->units, 1002);
  EXPECT_EQ(NCValue{}.units, 0);
  EXPECT_EQ(NCValue{}.value(), 0.0);
}

}  // namespace
}  // namespace tarvik

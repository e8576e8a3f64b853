// The engine parameters' places among the instrument's host indices.
#include <gtest/gtest.h>

#include <set>

#include "ParameterMap.h"

using namespace cadenzo;

// Each engine index with a host place must have its own one, and that host index must lead back to
// the same engine index; kUnmapped entries are skipped.
TEST(ParameterMap, EngineAndHostIndicesMapBothWays) {
  std::set<int32_t> hosts;
  for (uint32_t e = 0; e < kEngineParameterCount; ++e) {
    const int32_t host = hostIndexOf(e);
    if (host == kUnmapped) continue;
    EXPECT_TRUE(hosts.insert(host).second) << "host index " << host << " used twice";
    EXPECT_EQ(engineIndexOf(host), static_cast<int32_t>(e));
  }
  // Exactly 295 engine parameters have a host place.
  EXPECT_EQ(hosts.size(), 295u);
}

TEST(ParameterMap, InstrumentParametersComeFirstThenTheLayers) {
  struct Case {
    uint32_t engine;
    int32_t host;
  } cases[] = {{0, 768},   {190, 958}, {191, 512},         {200, 512 + 11},  {201, 528},
               {290, 512 + 9 * 16 + 11}, {291, 512 + 6 * 16 + 14}, {294, 512 + 9 * 16 + 14},
               {295, kUnmapped},         {299, kUnmapped},         {300, kUnmapped}};
  // The cases pin each run's ends: engine 0 to 190 sit from 768 on, the layers start at 512 for
  // 191 with 16 host slots apiece, and from 295 on nothing is mapped.
  for (const Case& c : cases) EXPECT_EQ(hostIndexOf(c.engine), c.host) << c.engine;
  EXPECT_EQ(engineIndexOf(128), kUnmapped);
  EXPECT_EQ(engineIndexOf(-1), kUnmapped);
  EXPECT_EQ(engineIndexOf(1792), kUnmapped);
}

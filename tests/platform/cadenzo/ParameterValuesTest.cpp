// The engine's parameter values between the host's threads and the audio thread: each
// host write reaches the instrument once, and the instrument's echo of a value never
// takes the place of a host value still to be sent.
#include <gtest/gtest.h>

#include "ParameterValues.h"

using cadenzo::ParameterValues;

TEST(ParameterValues, EachHostWriteIsSentOnceWithTheLatestValue) {
  ParameterValues values;
  float sent = -1.0f;
  EXPECT_FALSE(values.takePending(7, sent));
  values.hostWrite(7, 0.25f);
  values.hostWrite(7, 0.5f);
  ASSERT_TRUE(values.takePending(7, sent));
  EXPECT_EQ(sent, 0.5f);
  EXPECT_FALSE(values.takePending(7, sent));
  EXPECT_EQ(values.value(7), 0.5f);
}

// A state restored after a value went out, before the instrument echoed it.
TEST(ParameterValues, AnEchoNeverReplacesAHostValueStillToBeSent) {
  ParameterValues values;
  float sent = -1.0f;
  values.hostWrite(3, 0.331f);
  ASSERT_TRUE(values.takePending(3, sent));
  values.hostWrite(3, 0.567f);
  values.takeEcho(3, 0.331f);
  EXPECT_EQ(values.value(3), 0.567f);
  ASSERT_TRUE(values.takePending(3, sent));
  EXPECT_EQ(sent, 0.567f);
  // With nothing waiting, what the instrument holds is the engine's value, and is not
  // sent back to it.
  values.takeEcho(3, 0.5f);
  EXPECT_EQ(values.value(3), 0.5f);
  EXPECT_FALSE(values.takePending(3, sent));
}

TEST(ParameterValues, AValueThatGoesWithItsBlockIsSentAndALaterWriteStillWaits) {
  ParameterValues values;
  float sent = -1.0f;
  values.hostWrite(9, 0.1f);
  values.hostWriteSent(9, 0.2f);
  EXPECT_FALSE(values.takePending(9, sent));
  EXPECT_EQ(values.value(9), 0.2f);
  values.hostWrite(9, 0.3f);
  ASSERT_TRUE(values.takePending(9, sent));
  EXPECT_EQ(sent, 0.3f);
}

TEST(ParameterValues, TheInstrumentsOwnValueStandsOnlyWhereTheHostSetNone) {
  ParameterValues values;
  values.hostWrite(1, 0.75f);
  values.adoptInstrumentValue(1, 0.25f);
  values.adoptInstrumentValue(2, 0.25f);
  EXPECT_EQ(values.value(1), 0.75f);
  EXPECT_EQ(values.value(2), 0.25f);
  float sent = -1.0f;
  EXPECT_FALSE(values.takePending(2, sent)) << "the instrument has it already";
}

TEST(ParameterValues, IndicesOutsideTheTableAreIgnored) {
  ParameterValues values;
  const uint32_t outside = cadenzo::kEngineParameterCount;
  values.hostWrite(outside, 1.0f);
  values.hostWriteSent(outside, 1.0f);
  values.takeEcho(outside, 1.0f);
  values.adoptInstrumentValue(outside, 1.0f);
  float sent = -1.0f;
  EXPECT_FALSE(values.takePending(outside, sent));
  EXPECT_EQ(values.value(outside), 0.0f);
}

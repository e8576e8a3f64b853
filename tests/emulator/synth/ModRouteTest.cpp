/*
 * Tests parseRouteText, which turns lines of KEY=VALUE fields joined by semicolons into ModRoute
 * records, and the source-name helpers controllerOfSource, slotOfSource and getSourceRange. A line
 * missing a usable source or destination gives no route. A field whose value does not parse leaves
 * that field at its ModRoute default. expectSameRoute compares every field, so each case also
 * proves that the fields it does not name kept their defaults.
 */
#include "synth/ModRoute.h"

#include <gtest/gtest.h>

#include <string>

using namespace QNT;

namespace {

// The route a line gives; the fields the case does not name keep the defaults.
ModRoute route(const char* source, const char* destination) {
  // Only source and destination change; every other field keeps the ModRoute default.
  ModRoute r;
  r.source = source;
  r.destination = destination;
  return r;
}

void expectSameRoute(const ModRoute& got, const ModRoute& want, const std::string& text) {
  EXPECT_EQ(got.source, want.source) << text;
  EXPECT_EQ(got.destination, want.destination) << text;
  EXPECT_EQ(got.control, want.control) << text;
  EXPECT_EQ(got.sourceFunc, want.sourceFunc) << text;
  EXPECT_EQ(got.controlFunc, want.controlFunc) << text;
  EXPECT_EQ(got.min, want.min) << text;
  EXPECT_EQ(got.max, want.max) << text;
  EXPECT_EQ(got.offset, want.offset) << text;
  EXPECT_EQ(got.amount, want.amount) << text;
  EXPECT_EQ(got.math, want.math) << text;
  EXPECT_EQ(got.triggerZone, want.triggerZone) << text;
}

// with takes r by value, applies one edit and returns the copy, so each case states only the
// fields that differ from pb.
template <typename Change>
ModRoute with(ModRoute r, Change change) {
  change(r);
  return r;
}

}  // namespace

// Keys match in any case and source and destination values are uppercased, but spaces are kept: a
// space before = spoils the key and drops the route, while one after PB stays in the name. When a
// key repeats, the last one wins. INV negates the amount, and together with a negative amount it
// drops the route. MAX accepts a decimal comma. Lines split on \r\n, \r or \n, and blank lines are
// skipped.
TEST(ModRoute, LinesGiveTheirRoutes) {
  // pb is what a line gives when its extra field is unknown or does not parse, e.g. AMOUNT=0.5x,
  // MATH=divide, MIN=low, or SOURCE_FUNC=SQRT with a trailing space; MATH=OFFSET and
  // SOURCE_FUNC=LINEAR match the defaults.
  const ModRoute pb = route("PB", "X");
  // TRIGGER_ZONE n gives bit 1 << n for 0 to 15, so 3 gives 8 and 15 gives 0x8000. 16 gives 0, 35
  // gives 8 as 3 does, and a non-number gives 1 as 0 does.
  const struct {
    const char* text;
    std::vector<ModRoute> routes;
  } cases[] = {
      {"source=cc1;destination=l01 amp", {route("CC1", "L01 AMP")}},
      {"SOURCE = PB;DESTINATION=X", {}},
      {"SOURCE=PB;DESTINATION =X", {}},
      {"DESTINATION=X", {}},
      {"SOURCE=PB", {}},
      {"SOURCE=;DESTINATION=X", {}},
      {"SOURCE=PB ;DESTINATION=X", {route("PB ", "X")}},
      {"SOURCE=PB;DESTINATION=X;AMOUNT=0.5x", {pb}},
      {"SOURCE=PB;DESTINATION=X;AMOUNT=0.5", {with(pb, [](ModRoute& r) { r.amount = 0.5f; })}},
      {"SOURCE=PB;DESTINATION=X;AMOUNT=-2;INV=1", {}},
      {"SOURCE=PB;DESTINATION=X;AMOUNT=2;INV=1", {with(pb, [](ModRoute& r) { r.amount = -2.0f; })}},
      {"SOURCE=PB;DESTINATION=X;INV=1;INV=0", {pb}},
      {"SOURCE=PB;DESTINATION=X;INV=0;INV=1", {with(pb, [](ModRoute& r) { r.amount = -1.0f; })}},
      {"SOURCE=PB;DESTINATION=X;INV=yes", {pb}},
      {"SOURCE=PB;DESTINATION=X;MATH=OFFSET", {pb}},
      {"SOURCE=PB;DESTINATION=X;math=offset", {pb}},
      {"SOURCE=PB;DESTINATION=X;MATH=divide", {pb}},
      {"SOURCE=PB;DESTINATION=X;MATH=replace", {with(pb, [](ModRoute& r) { r.math = 1; })}},
      {"SOURCE=PB;DESTINATION=X;MATH=Accum", {with(pb, [](ModRoute& r) { r.math = 4; })}},
      {"SOURCE=PB;DESTINATION=X;MATH=SCALE", {with(pb, [](ModRoute& r) { r.math = 8; })}},
      {"SOURCE=PB;DESTINATION=X;SOURCE_FUNC=SQRT", {with(pb, [](ModRoute& r) { r.sourceFunc = 6; })}},
      {"SOURCE=PB;DESTINATION=X;SOURCE_FUNC=SQRT ", {pb}},
      {"SOURCE=PB;DESTINATION=X;SOURCE_FUNC=LINEAR", {pb}},
      {"SOURCE=PB;DESTINATION=X;source_func=switch_inv", {with(pb, [](ModRoute& r) { r.sourceFunc = 9; })}},
      {"SOURCE=PB;DESTINATION=X;CONTROL=cc7;CONTROL_FUNC=CUBE",
       {with(pb, [](ModRoute& r) {
         r.control = "CC7";
         r.controlFunc = 4;
       })}},
      {"SOURCE=PB;DESTINATION=X;TRIGGER_ZONE=3", {with(pb, [](ModRoute& r) { r.triggerZone = 8; })}},
      {"SOURCE=PB;DESTINATION=X;TRIGGER_ZONE=0", {with(pb, [](ModRoute& r) { r.triggerZone = 1; })}},
      {"SOURCE=PB;DESTINATION=X;TRIGGER_ZONE=15", {with(pb, [](ModRoute& r) { r.triggerZone = 0x8000; })}},
      {"SOURCE=PB;DESTINATION=X;TRIGGER_ZONE=16", {with(pb, [](ModRoute& r) { r.triggerZone = 0; })}},
      {"SOURCE=PB;DESTINATION=X;TRIGGER_ZONE=35", {with(pb, [](ModRoute& r) { r.triggerZone = 8; })}},
      {"SOURCE=PB;DESTINATION=X;TRIGGER_ZONE=layer", {with(pb, [](ModRoute& r) { r.triggerZone = 1; })}},
      {"SOURCE=PB;DESTINATION=X;OFFSET=0.25;MIN=-1;MAX=1,5",
       {with(pb, [](ModRoute& r) {
         r.offset = 0.25f;
         r.min = -1.0f;
         r.max = 1.5f;
       })}},
      {"SOURCE=PB;DESTINATION=X;MIN=low", {pb}},
      {"SOURCE=PB;DESTINATION=X;AMOUNT=2=3;COLOUR=RED;;NOEQUALS", {pb}},
      {"SOURCE=CP;SOURCE=PB;DESTINATION=Y;DESTINATION=X", {pb}},
      {"SOURCE=PB;DESTINATION=X\r\n\r\nSOURCE=CP;DESTINATION=Y\rSOURCE=PC;DESTINATION=Z\n",
       {pb, route("CP", "Y"), route("PC", "Z")}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const std::vector<ModRoute> got = parseRouteText(c.text);
    ASSERT_EQ(got.size(), c.routes.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) expectSameRoute(got[i], c.routes[i], c.text);
  }
}

// controller and slot start at 99, so a helper that returns true without writing fails the check.
// A bare CC is not a controller, CCX yields controller 0 and CC130 yields 2, not 130. STEP needs a
// suffix to name a slot, a non-number suffix gives slot 0, and the prefix must open the name.
TEST(ModRoute, ControllerAndStepSourceNames) {
  const struct {
    const char* name;
    bool isController;
    uint8_t controller;
    bool isStep;
    uint64_t slot;
  } cases[] = {
      {"CC", false, 0, false, 0},   {"CCX", true, 0, false, 0},    {"CC0", true, 0, false, 0},
      {"CC1", true, 1, false, 0},   {"CC130", true, 2, false, 0},  {"C1", false, 0, false, 0},
      {"STEP", false, 0, false, 0}, {"STEP2", false, 0, true, 2},  {"STEPX", false, 0, true, 0},
      {"STEP14", false, 0, true, 14}, {"XSTEP1", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    uint8_t controller = 99;
    uint64_t slot = 99;
    EXPECT_EQ(controllerOfSource(c.name, controller), c.isController) << c.name;
    if (c.isController) {
      EXPECT_EQ(controller, c.controller) << c.name;
    }
    EXPECT_EQ(slotOfSource(c.name, slot), c.isStep) << c.name;
    if (c.isStep) {
      EXPECT_EQ(slot, c.slot) << c.name;
    }
  }
}

// min and max start at 42 and are read only when the name is known. CC, POLYAFT, POLYALT and a
// bare EXP_ are unknown, while STEP alone and STEPn share -128..127 and each CCn tested is 0..1.
TEST(ModRoute, SourceRanges) {
  const struct {
    const char* name;
    bool known;
    float min, max;
  } cases[] = {
      {"PB", true, -1, 1},       {"MPE_PB", true, -1, 1},    {"PB_POS", true, 0, 1},  {"MPE_CC74", true, 0, 1},
      {"PC", true, 0, 127},      {"MONOKEY", true, 0, 127},  {"POLYKT", true, -127, 127},
      {"CC1", true, 0, 1},       {"CC127", true, 0, 1},      {"EXP_PAN", true, 0, 1}, {"STEP", true, -128, 127},
      {"STEP12", true, -128, 127}, {"CC", false, 0, 0},      {"POLYAFT", false, 0, 0}, {"POLYALT", false, 0, 0},
      {"EXP_", false, 0, 0},
  };
  for (const auto& c : cases) {
    float min = 42, max = 42;
    ASSERT_EQ(getSourceRange(c.name, min, max), c.known) << c.name;
    if (!c.known) continue;
    EXPECT_EQ(min, c.min) << c.name;
    EXPECT_EQ(max, c.max) << c.name;
  }
}

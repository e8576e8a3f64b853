/*
 * Exercises the EditController base through TestController, which registers three parameters: Gain
 * with id 1, the range parameter Oct with id 2, and the two-entry list Mode with id 3. Each test
 * gets a fresh controller from the fixture. The tests check lookups by index and by id, the
 * default answers of the base, and how edit calls reach a ComponentHandler. In the handler tests
 * the order of calls matters, because terminate both drops the handler references and empties the
 * parameter list.
 */
#include "vst3/EditController.h"

#include <gtest/gtest.h>

#include "HostObjects.h"
#include "QueryExpectations.h"

namespace {

using namespace vst3test;
using vst3host::ComponentHandler;

// Fixed parameters give known answers: indices 0 to 2 map to ids 1 to 3 in registration order.
class TestController : public EditController {
 public:
  TestController() {
    // Gain starts at normalized 0.5, which getParamNormalized(1) later reads back.
    parameters.addParameter(std::make_unique<Parameter>(u"Gain", 1, nullptr, 0.5));
    // Oct maps normalized values onto the plain range 0 to 7 with 7 steps, so plain 6 is
    // normalized 6/7.
    parameters.addParameter(std::make_unique<RangeParameter>(u"Oct", 2, nullptr, 0, 7, 3, 7));
    // Mode lists A then B, so a normalized 1.0 names the second entry, B.
    auto list = std::make_unique<StringListParameter>(u"Mode", 3);
    list->appendString(u"A");
    list->appendString(u"B");
    parameters.addParameter(std::move(list));
  }
};

class EditControllerTest : public ::testing::Test {
 protected:
  // adopt takes over the reference the new object starts with instead of adding another, so the
  // fixture's pointer is the only holder.
  IPtr<TestController> c = IPtr<TestController>::adopt(new TestController);
};

// Each query must return the exact sub-object pointer for its interface, so the expected values
// come from static_cast rather than from a plain success check.
TEST_F(EditControllerTest, AnswersEveryInterfaceWithItsSubObject) {
  TestController* e = c.get();
  expectAnswers(static_cast<IEditController*>(e),
                {{"IEditController", IEditController::iid, static_cast<IEditController*>(e)},
                 {"IEditController2", IEditController2::iid, static_cast<IEditController2*>(e)},
                 {"IPluginBase", IPluginBase::iid, static_cast<IPluginBase*>(static_cast<ComponentBase*>(e))},
                 {"IConnectionPoint", IConnectionPoint::iid, static_cast<IConnectionPoint*>(e)},
                 {"FUnknown", FUnknown::iid, e->unknownCast()},
                 {"IDependent", IDependent::iid, static_cast<IDependent*>(e)}},
                1);
}

TEST_F(EditControllerTest, ParameterQueriesGoByIndexAndById) {
  IEditController* ec = c.get();
  EXPECT_EQ(ec->getParameterCount(), 3);
  ParameterInfo info{};
  // Index 1 is the second registered parameter, Oct, so its id is 2 and its step count 7.
  ASSERT_EQ(ec->getParameterInfo(1, info), kResultTrue);
  EXPECT_EQ(info.id, 2u);
  EXPECT_EQ(info.stepCount, 7);
  // Valid indices run from 0 to 2, so both 3 and -1 fall outside and give kResultFalse.
  EXPECT_EQ(ec->getParameterInfo(3, info), kResultFalse);
  EXPECT_EQ(ec->getParameterInfo(-1, info), kResultFalse);

  String128 text;
  // For Mode, 1.0 selects the last entry, B.
  EXPECT_EQ(ec->getParamStringByValue(3, 1.0, text), kResultTrue);
  EXPECT_EQ(std::u16string(text), u"B");
  EXPECT_EQ(ec->getParamStringByValue(99, 1.0, text), kResultFalse);
  ParamValue v = 0;
  TChar octText[] = u"6";
  // The text 6 is parsed against Oct's 0 to 7 range, which gives 6/7 normalized.
  EXPECT_EQ(ec->getParamValueByString(2, octText, v), kResultTrue);
  EXPECT_DOUBLE_EQ(v, 6.0 / 7.0);
  TChar bad[] = u"Z";
  // Z is not an entry of Mode, and the unknown id 99 also fails.
  EXPECT_EQ(ec->getParamValueByString(3, bad, v), kResultFalse);
  EXPECT_EQ(ec->getParamValueByString(99, octText, v), kResultFalse);

  // Oct converts normalized 1.0 to plain 7 and back.
  EXPECT_DOUBLE_EQ(ec->normalizedParamToPlain(2, 1.0), 7.0);
  EXPECT_DOUBLE_EQ(ec->plainParamToNormalized(2, 7.0), 1.0);
  EXPECT_EQ(ec->normalizedParamToPlain(99, 0.3), 0.3);  // unknown id: unchanged
  EXPECT_EQ(ec->plainParamToNormalized(99, 12.0), 12.0);

  // Gain reads its 0.5 default, and an unknown id reads 0.0.
  EXPECT_EQ(ec->getParamNormalized(1), 0.5);
  EXPECT_EQ(ec->getParamNormalized(99), 0.0);
  // 2.0 is accepted but read back as 1.0, so stored values are clamped to the normalized range.
  EXPECT_EQ(ec->setParamNormalized(1, 2.0), kResultTrue);
  EXPECT_EQ(ec->getParamNormalized(1), 1.0);
  EXPECT_EQ(ec->setParamNormalized(99, 0.2), kResultFalse);
}

TEST_F(EditControllerTest, DefaultAnswersOfTheBase) {
  IEditController* ec = c.get();
  // The base answers kNotImplemented for state calls even when given null streams.
  EXPECT_EQ(ec->setComponentState(nullptr), kNotImplemented);
  EXPECT_EQ(ec->setState(nullptr), kNotImplemented);
  EXPECT_EQ(ec->getState(nullptr), kNotImplemented);
  EXPECT_EQ(ec->createView("editor"), nullptr);
  EXPECT_EQ(c->openHelp(false), kResultFalse);
  EXPECT_EQ(c->openAboutBox(false), kResultFalse);
  // setKnobMode is read back through the static getHostKnobMode, so the mode is not held per
  // controller.
  EXPECT_EQ(c->setKnobMode(kLinearMode), kResultTrue);
  EXPECT_EQ(EditController::getHostKnobMode(), kLinearMode);
}

TEST_F(EditControllerTest, EditHelpersForwardToTheHandlers) {
  // With no handler set, the IComponentHandler helpers return kResultFalse and the
  // IComponentHandler2 helpers return kNotImplemented.
  EXPECT_EQ(c->beginEdit(1), kResultFalse);
  EXPECT_EQ(c->performEdit(1, 0.5), kResultFalse);
  EXPECT_EQ(c->endEdit(1), kResultFalse);
  EXPECT_EQ(c->setDirty(true), kNotImplemented);
  EXPECT_EQ(c->requestOpenEditor(), kNotImplemented);

  IPtr<ComponentHandler> handler = IPtr<ComponentHandler>::adopt(new ComponentHandler);
  // The controller holds one reference for each of the handler's two interfaces, on top of the
  // test's own.
  EXPECT_EQ(c->setComponentHandler(handler.get()), kResultTrue);
  EXPECT_EQ(handler->getRefCount(), 3u);  // the handler and its IComponentHandler2
  // Setting the same handler again leaves the count at 3, so no extra reference is kept.
  EXPECT_EQ(c->setComponentHandler(handler.get()), kResultTrue);
  EXPECT_EQ(handler->getRefCount(), 3u);
  // Each helper is forwarded once, in call order; requestOpenEditor without an argument passes the
  // view name editor.
  c->beginEdit(1);
  c->performEdit(1, 0.25);
  c->endEdit(1);
  c->setDirty(true);
  c->requestOpenEditor();
  c->startGroupEdit();
  c->finishGroupEdit();
  EXPECT_EQ(handler->calls, (std::vector<std::string>{"beginEdit 1", "performEdit 1 0.25", "endEdit 1",
                                                      "setDirty 1", "requestOpenEditor editor",
                                                      "startGroupEdit", "finishGroupEdit"}));
  c->setParamNormalized(1, 0.1);  // never calls the host
  EXPECT_EQ(handler->calls.size(), 7u);

  // terminate releases both handler references and empties the parameter list.
  c->terminate();
  EXPECT_EQ(handler->getRefCount(), 1u);
  EXPECT_EQ(c->getParameterCount(), 0);
}

TEST_F(EditControllerTest, HandlerWithoutSecondInterfaceLeavesDirtyUnimplemented) {
  // The false argument gives a handler with no IComponentHandler2, so beginEdit forwards but
  // setDirty stays unimplemented.
  IPtr<ComponentHandler> handler = IPtr<ComponentHandler>::adopt(new ComponentHandler(false));
  c->setComponentHandler(handler.get());
  EXPECT_EQ(c->beginEdit(4), kResultOk);
  EXPECT_EQ(c->setDirty(true), kNotImplemented);
  IPtr<ComponentHandler> next = IPtr<ComponentHandler>::adopt(new ComponentHandler);
  // Replacing the handler releases everything held on the old one and picks up the second
  // interface from the new one.
  c->setComponentHandler(next.get());
  EXPECT_EQ(handler->getRefCount(), 1u);  // the old handler is let go
  EXPECT_EQ(c->setDirty(true), kResultOk);
  // A null handler clears the current one, and edits then fail as they did before any handler was
  // set.
  c->setComponentHandler(nullptr);
  EXPECT_EQ(next->getRefCount(), 1u);
  EXPECT_EQ(c->beginEdit(4), kResultFalse);
}

}  // namespace

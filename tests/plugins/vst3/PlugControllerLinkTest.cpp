// The handshake that links the controller to the processor's engine, the registration
// of its engine callback and the host calls that the engine's callbacks turn into.
#include <algorithm>

#include "ControllerFixture.h"
#include "HolderRegistry.h"
#include "vst3/IMessage.h"

using namespace vst3_test;
using namespace zelvane;
using scripted_engine::script;

namespace {

class Link : public ControllerFixture {
 protected:
  Link() {
    describe({{"Cutoff", zelvane::ParameterInfo::Continuous, 0.0f, 10.0f}, {"P1"}, {"P2"}, {"P3"}, {"P4"}, {"P5"},
              {"P6"}, {"P7"}, {"P8"}});
  }
  bool linked() {
    if (!create()) return false;
    attachHandler();
    // The link counts as made only when the controller holds the processor's holder.
    return controller()->holder() != nullptr;
  }
  int32_t host(int32_t id, void* p1 = nullptr, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0, float f = 0.0f) {
    // Calls the callback the controller registered with the newest engine instance; p2 is always
    // null here, and i2 carries the parameter index for the edit opcodes.
    return script().callHost(id, p1, nullptr, i1, i2, i3, f);
  }
  // Sends the same "CadenzoHandle" message the processor sends, with the address as attribute
  // "No"; a null address leaves the attribute out.
  tresult sendHandle(const int64* address) {
    auto message = IPtr<vst3host::HostMessage>::adopt(new vst3host::HostMessage);
    message->setMessageID("CadenzoHandle");
    if (address) message->getAttributes()->setInt("No", *address);
    auto point = IPtr<IConnectionPoint>::adopt(queryAs<IConnectionPoint>(plug.controller()));
    return point->notify(message.get());
  }
  std::vector<std::string>& calls() { return handler->calls; }
  // The processor's currently open edit, -1 when no edit is open.
  int32_t holderEdit() const { return processor()->editedParameter.load(); }
};

TEST_F(Link, TheHandshakeLinksTheProcessorsHolderAndRegistersOnce) {
  ASSERT_TRUE(linked());
  EXPECT_EQ(controller()->holder(), static_cast<OVKAWrapperHolder*>(processor()));
  EXPECT_TRUE(controller()->isCallbackRegistered());
  // The controller registered controllerHostOpcode with itself as user data and capabilities 0xF0.
  ASSERT_EQ(engineInstance()->callback, &controllerHostOpcode);
  EXPECT_EQ(engineInstance()->user, static_cast<void*>(controller()));
  EXPECT_EQ(engineInstance()->capabilities, 0xF0);
  // getParameterCount runs the handshake again, but the init line must still be logged only once.
  plug.controller()->getParameterCount();  // one more handshake
  const auto log = logEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(), "I:doTheRealInit in korvix test host"), 1);
  EXPECT_TRUE(std::count(plug.controllerProxy()->forwardedIds.begin(), plug.controllerProxy()->forwardedIds.end(),
                         "TextMessage") >= 2)
      << "CadenzoController and PlugController";
}

TEST_F(Link, OnlyTheAddressOfALiveProcessorIsTaken) {
  ASSERT_TRUE(linked());
  OVKAWrapperHolder* linkedHolder = controller()->holder();
  OVKAWrapperHolder stranger;
  // Zero, an arbitrary number and a holder the registry never saw are all refused, and the link
  // stays as it was.
  const int64 forged[] = {0, 0x1234, reinterpret_cast<intptr_t>(&stranger)};
  for (int64 address : forged) {
    EXPECT_EQ(sendHandle(&address), kResultFalse);
    EXPECT_EQ(controller()->holder(), linkedHolder) << address;
  }
  EXPECT_EQ(sendHandle(nullptr), kResultFalse) << "no address attribute";
  EXPECT_EQ(controller()->holder(), linkedHolder);
  const int64 real = reinterpret_cast<intptr_t>(linkedHolder);
  // Even the address of the linked holder answers kResultFalse.
  EXPECT_EQ(sendHandle(&real), kResultFalse) << "answered false even when taken";

  auto point = IPtr<IConnectionPoint>::adopt(queryAs<IConnectionPoint>(plug.controller()));
  EXPECT_EQ(point->notify(nullptr), kInvalidArgument);
}

TEST_F(Link, AProcessorLeavesTheRegistryWhenItIsDestroyed) {
  ASSERT_TRUE(linked());
  const OVKAWrapperHolder* holder = processor();
  EXPECT_TRUE(HolderRegistry::contains(holder));
  // Shutting down destroys the processor, which must take it out of the registry.
  plug.shutdown();
  EXPECT_FALSE(HolderRegistry::contains(holder));
}

TEST_F(Link, DisconnectRemovesTheEnginesCallback) {
  ASSERT_TRUE(linked());
  auto point = IPtr<IConnectionPoint>::adopt(queryAs<IConnectionPoint>(plug.controller()));
  EXPECT_EQ(point->disconnect(plug.controllerProxy()), kResultOk);
  // Disconnecting asks the engine to remove the callback, passing the same function and user data
  // that were registered.
  const auto removals = script().callsOf(ENGINE_OP_REMOVE_HOST_CALLBACK);
  ASSERT_FALSE(removals.empty());
  EXPECT_EQ(removals.back().p1, reinterpret_cast<void*>(&controllerHostOpcode));
  EXPECT_EQ(removals.back().p2, static_cast<void*>(controller()));
}

TEST_F(Link, BeginEditClosesTheOpenEditOfAnotherParameter) {
  ASSERT_TRUE(linked());
  // The parameter index goes in i2: this opens an edit on parameter 5.
  EXPECT_EQ(host(HOSTOP_BEGIN_EDIT, nullptr, 0, 5), 0);
  EXPECT_EQ(holderEdit(), 5);
  EXPECT_EQ(host(HOSTOP_BEGIN_EDIT, nullptr, 0, 5), 0) << "already open: nothing";
  // Ending parameter 9 while 5 is open is ignored.
  EXPECT_EQ(host(HOSTOP_END_EDIT, nullptr, 0, 9), 0) << "not the open one: nothing";
  EXPECT_EQ(holderEdit(), 5);
  // Opening 7 while 5 is open closes 5 first, so endEdit 5 comes before beginEdit 7.
  EXPECT_EQ(host(HOSTOP_BEGIN_EDIT, nullptr, 0, 7), 0);
  EXPECT_EQ(holderEdit(), 7);
  EXPECT_EQ(host(HOSTOP_END_EDIT, nullptr, 0, 7), 0);
  EXPECT_EQ(holderEdit(), -1);
  EXPECT_EQ(calls(), (std::vector<std::string>{"beginEdit 5", "endEdit 5", "beginEdit 7", "endEdit 7"}));
}

TEST_F(Link, AnEditFromTheViewIsOneGestureUnlessItIsOpen) {
  ASSERT_TRUE(linked());
  plug.controller()->getParameterCount();
  // With no edit open, one edit from the view becomes a whole begin/perform/end gesture and leaves
  // no edit open.
  EXPECT_EQ(host(HOSTOP_PARAM_EDIT, nullptr, 0, 4, 0, 0.25f), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"beginEdit 4", "performEdit 4 0.25", "endEdit 4"}));
  EXPECT_EQ(holderEdit(), -1);

  calls().clear();
  host(HOSTOP_BEGIN_EDIT, nullptr, 0, 4);
  // With the edit already open, each value is only performed, and the gesture waits for END_EDIT.
  host(HOSTOP_PARAM_EDIT, nullptr, 0, 4, 0, 0.5f);
  host(HOSTOP_PARAM_EDIT, nullptr, 0, 4, 0, 0.75f);
  EXPECT_EQ(holderEdit(), 4);
  EXPECT_FLOAT_EQ(plug.controller()->getParamNormalized(4), 0.75f) << "the edited value while the edit is open";
  host(HOSTOP_END_EDIT, nullptr, 0, 4);
  EXPECT_EQ(calls(), (std::vector<std::string>{"beginEdit 4", "performEdit 4 0.5", "performEdit 4 0.75",
                                               "endEdit 4"}));
}

TEST_F(Link, AnEditFromTheViewConvertsPlainValuesAndHonoursItsFlags) {
  ASSERT_TRUE(linked());
  plug.controller()->getParameterCount();
  // The engine's parameter 0 runs 0..10: its plain 5 is 0.5.
  host(HOSTOP_PARAM_EDIT, &infos[0], 0, 0, 0, 5.0f);
  // Plain 5 on the 0..10 range becomes (5 - 0) / (10 - 0) = 0.5.
  EXPECT_EQ(calls(), (std::vector<std::string>{"beginEdit 0", "performEdit 0 0.5", "endEdit 0"}));

  calls().clear();
  // An i1 other than 0 is answered 0 but drops the edit: the value stays 0.
  EXPECT_EQ(host(HOSTOP_PARAM_EDIT, nullptr, 1, 6, 0, 0.5f), 0);
  EXPECT_TRUE(calls().empty()) << "i1 other than 0 changes nothing";
  EXPECT_EQ(controller()->EditController::getParamNormalized(6), 0.0);

  // i3 set to 1 sets the value without telling the host about any gesture.
  EXPECT_EQ(host(HOSTOP_PARAM_EDIT, nullptr, 0, 6, 1, 0.5f), 0);
  EXPECT_TRUE(calls().empty()) << "an edit without gestures is not told to the host";
  EXPECT_EQ(controller()->EditController::getParamNormalized(6), 0.5);
}

TEST_F(Link, ParamsChangedRefreshesAndRestartsOnlyOnAValueChange) {
  ASSERT_TRUE(linked());
  plug.controller()->getParameterCount();
  // The first PARAMS_CHANGED fills the cache, so the later calls compare against the engine's
  // current values.
  host(HOSTOP_PARAMS_CHANGED);  // the cache now holds the engine's values
  calls().clear();
  host(HOSTOP_BEGIN_EDIT, nullptr, 0, 3);
  EXPECT_EQ(host(HOSTOP_PARAMS_CHANGED), 0);
  // An open edit is closed even when nothing changed, and no restart is sent.
  EXPECT_EQ(calls(), (std::vector<std::string>{"beginEdit 3", "endEdit 3"})) << "no value changed";
  EXPECT_EQ(holderEdit(), -1);

  calls().clear();
  engineInstance()->parameters[8] = 0.5f;
  EXPECT_EQ(host(HOSTOP_PARAMS_CHANGED), 0);
  // A changed engine value gives restartComponent with flags 20 and marks the state dirty, and the
  // cache takes the new 0.5.
  EXPECT_EQ(calls(), (std::vector<std::string>{"restartComponent 20", "setDirty 1"}));
  EXPECT_DOUBLE_EQ(controller()->EditController::getParamNormalized(8), 0.5);
}

TEST_F(Link, LatencyChangesRestartTheComponent) {
  ASSERT_TRUE(linked());
  EXPECT_EQ(host(HOSTOP_LATENCY_CHANGED), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"restartComponent 8", "setDirty 1"}));
  plug.controller()->setComponentHandler(nullptr);
  // Without a handler the callback still answers 0.
  EXPECT_EQ(host(HOSTOP_LATENCY_CHANGED), 0) << "without a handler nothing is told, and nothing breaks";
}

TEST_F(Link, UnhandledHostOpcodesAnswerTwo) {
  ASSERT_TRUE(linked());
  const std::pair<int32_t, int32_t> table[] = {
      {HOSTOP_VOICE_COUNT, 2}, {8202, 2}, {8203, 2}, {8193, 2}, {8208, 2}, {8197, 0},
      // The engine's messages for the user are logged (and shown) by the gateway.
      {HOSTOP_MESSAGE_BOX, 0},
      // View requests without an editor are answered and dropped.
      {HOSTOP_RESIZE, 0}, {HOSTOP_ADD_FD, 0}, {HOSTOP_REMOVE_FD, 0}, {HOSTOP_START_TIMER, 0}, {HOSTOP_STOP_TIMER, 0},
  };
  for (const auto& [id, answer] : table) EXPECT_EQ(host(id, nullptr, 3, 4), answer) << id;
  // Called directly with null user data, the callback has no controller, so even a handled opcode
  // answers 2.
  EXPECT_EQ(controllerHostOpcode(HOSTOP_PARAMS_CHANGED, nullptr, nullptr, 0, 0, 0, 0.0f, nullptr), 2);
}

}  // namespace

namespace {

// The two halves connected directly, without a host in between, so that each can go
// on its own.
class Halves : public ControllerFixture {
 protected:
  // The processor and the controller are made separately from the factory and connected both ways,
  // so a test can release either one on its own.
  void SetUp() override {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kProcessorClassId.data(), IComponent::iid.data(), &obj), kResultOk);
    component = IPtr<IComponent>::adopt(static_cast<IComponent*>(obj));
    ASSERT_EQ(component->initialize(hostApp->unknownCast()), kResultOk);
    ASSERT_EQ(factory->createInstance(kControllerClassId.data(), IEditController::iid.data(), &obj), kResultOk);
    editController = IPtr<IEditController>::adopt(static_cast<IEditController*>(obj));
    ASSERT_EQ(editController->initialize(hostApp->unknownCast()), kResultOk);
    processorPoint = IPtr<IConnectionPoint>::adopt(queryAs<IConnectionPoint>(component.get()));
    controllerPoint = IPtr<IConnectionPoint>::adopt(queryAs<IConnectionPoint>(editController.get()));
    processorPoint->connect(controllerPoint.get());
    controllerPoint->connect(processorPoint.get());
    // Connecting alone is enough for the controller to register as the engine's callback user.
    ASSERT_EQ(engineInstance()->user, static_cast<void*>(static_cast<PlugController*>(editController.get())));
  }

  IPtr<IComponent> component;
  IPtr<IEditController> editController;
  IPtr<IConnectionPoint> processorPoint;
  IPtr<IConnectionPoint> controllerPoint;
};

TEST_F(Halves, AControllerThatOutlivesItsProcessorNoLongerUsesIt) {
  ASSERT_EQ(editController->getParameterCount(), 1 + 3 + 2080);
  processorPoint->disconnect(controllerPoint.get());
  controllerPoint->disconnect(processorPoint.get());
  component->terminate();
  processorPoint.reset();
  component.reset();  // the last reference: the processor is gone
  // With its processor gone, the controller answers 0, makes no view and refuses to refresh, and
  // it must not touch the freed processor.
  EXPECT_EQ(editController->getParamNormalized(0), 0.0);
  EXPECT_EQ(IPtr<IPlugView>::adopt(editController->createView("editor")).get(), nullptr);
  EXPECT_FALSE(static_cast<PlugController*>(editController.get())->refreshParameters());
  editController->terminate();
}

// A host may terminate the processor, and even release or initialise it again, while
// its editor is still open: the view keeps reaching the engine instance it was opened
// on, closes its view there, and that instance goes with the view. Under the sanitizers
// a dangling reach would fail this test.
TEST_F(Halves, AViewOutlivesItsProcessor) {
  for (const bool released : {false, true}) {
    SCOPED_TRACE(released ? "released" : "initialised again");
    auto view = IPtr<IPlugView>::adopt(editController->createView("editor"));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t{0x5A01}), "X11EmbedWindowID"), kResultTrue);
    // The newest instance is the one the view was opened on, which is the p3 of
    // ENGINE_OP_CREATE_VIEW.
    void* openedOn = script().instances.back().get();
    ASSERT_EQ(script().callsOf(ENGINE_OP_CREATE_VIEW).back().p3, openedOn);

    component->terminate();
    if (released) {
      processorPoint->disconnect(controllerPoint.get());
      controllerPoint->disconnect(processorPoint.get());
      processorPoint.reset();
      component.reset();  // the last reference: the processor is gone
    } else {
      // Initialising again makes a new engine instance, so the view's instance is no longer the
      // newest.
      ASSERT_EQ(component->initialize(hostApp->unknownCast()), kResultOk);  // a new engine instance
    }
    // The view keeps its own instance alive after the processor has let go of it.
    ASSERT_NE(script().instance(openedOn), nullptr) << "the view holds its engine instance";

    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, 640);
    // The calls are cleared so that only the calls made by removed() are checked.
    script().calls.clear();
    EXPECT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_DETACH_VIEW, ENGINE_OP_DESTROY_VIEW}));
    EXPECT_EQ(script().calls[0].handle, openedOn);
    view.reset();
    // Releasing the view frees the last hold on the instance.
    EXPECT_EQ(script().instance(openedOn), nullptr) << "gone with the view";
    // No call used a handle the engine never handed out.
    EXPECT_EQ(script().badHandles, 0);
  }
  editController->terminate();
}

TEST_F(Halves, AControllerDestroyedWithoutDisconnectLeavesTheEngine) {
  // Connecting may already have removed a callback, so the count is taken relative to this point.
  const size_t before = script().callsOf(ENGINE_OP_REMOVE_HOST_CALLBACK).size();
  editController->terminate();
  controllerPoint.reset();
  editController.reset();
  const auto removals = script().callsOf(ENGINE_OP_REMOVE_HOST_CALLBACK);
  // Destroying the controller without a disconnect still removes its callback, exactly once.
  ASSERT_EQ(removals.size(), before + 1);
  EXPECT_EQ(removals.back().p1, reinterpret_cast<void*>(&controllerHostOpcode));
  processorPoint->disconnect(nullptr);
  component->terminate();
}

}  // namespace

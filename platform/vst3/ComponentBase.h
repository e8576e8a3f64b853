#pragma once
// Common base of the processor and the controller: keeps the host context and the
// connected peer, and exchanges messages (text messages among them) with the peer.
#include "FObject.h"
#include "IMessage.h"
#include "IPluginBase.h"

namespace Steinberg::Vst {

class ComponentBase : public FObject, public IPluginBase, public IConnectionPoint {
 public:
  static constexpr const char* kTextMessageId = "TextMessage";
  static constexpr const char* kTextAttribute = "Text";

  ComponentBase() = default;
  ~ComponentBase() override;

  tresult queryInterface(const TUID queried, void** obj) override;
  VST3_DELEGATE_REFCOUNT(FObject)

  // Control thread. kResultFalse when a context is already held.
  tresult initialize(FUnknown* context) override;
  // Control thread. Drops the context, disconnects from and drops the peer.
  tresult terminate() override;

  // Control thread.
  tresult connect(IConnectionPoint* other) override;
  tresult disconnect(IConnectionPoint* other) override;
  // Control thread. Text messages go to receiveText; everything else is kResultFalse.
  tresult notify(IMessage* message) override;

  // Control thread. A text message from the peer, as UTF-8.
  virtual tresult receiveText(const char* text);

  // Control thread. A new message from the host application (caller owns it), or null.
  IMessage* allocateMessage();
  // Control thread. kResultFalse without a message or a peer.
  tresult sendMessage(IMessage* message);
  // Control thread. The text is cut to 255 UTF-16 units.
  tresult sendTextMessage(const char* text);

  FUnknown* getHostContext() const { return hostContext_.get(); }
  IConnectionPoint* getPeer() const { return peer_.get(); }

 private:
  IPtr<FUnknown> hostContext_;
  IPtr<IConnectionPoint> peer_;
};

}  // namespace Steinberg::Vst

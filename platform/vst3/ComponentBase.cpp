/*
 * Holds the host context taken in initialize and the single peer taken in connect, and lets the
 * two halves exchange messages. To send text, sendTextMessage has the host create an IMessage,
 * sets the text id and a Text attribute on it, and passes it to the peer's notify. On the
 * receiving side, notify reads that attribute back and calls receiveText. Sending needs initialize
 * first, for the host context, and connect, for the peer.
 */
#include "ComponentBase.h"

#include <cstring>

#include "Strings.h"

namespace Steinberg::Vst {

ComponentBase::~ComponentBase() = default;

tresult ComponentBase::queryInterface(const TUID queried, void** obj) {
  if (answerInterface<IPluginBase, IConnectionPoint>(this, queried, obj)) return kResultOk;
  return FObject::queryInterface(queried, obj);
}

tresult ComponentBase::initialize(FUnknown* context) {
  // A second initialize fails and keeps the first context.
  if (hostContext_) return kResultFalse;
  hostContext_ = IPtr<FUnknown>::share(context);
  return kResultOk;
}

tresult ComponentBase::terminate() {
  hostContext_.reset();
  if (peer_) {
    // The local reference keeps the peer alive even if its disconnect call reaches back and resets
    // peer_.
    IPtr<IConnectionPoint> peer = peer_;
    peer->disconnect(this);
    peer_.reset();
  }
  return kResultOk;
}

tresult ComponentBase::connect(IConnectionPoint* other) {
  if (!other) return kInvalidArgument;
  // Only one peer is held, so another connect fails until disconnect.
  if (peer_) return kResultFalse;
  peer_ = IPtr<IConnectionPoint>::share(other);
  return kResultOk;
}

tresult ComponentBase::disconnect(IConnectionPoint* other) {
  // Disconnecting from any object other than the held peer fails and keeps the peer.
  if (peer_ && other == peer_.get()) {
    peer_.reset();
    return kResultOk;
  }
  return kResultFalse;
}

tresult ComponentBase::notify(IMessage* message) {
  if (!message) return kInvalidArgument;
  const char* id = message->getMessageID();
  IAttributeList* attributes = message->getAttributes();
  if (id && attributes && std::strcmp(id, kTextMessageId) == 0) {
    TChar text[256] = {};
    if (attributes->getString(kTextAttribute, text, sizeof text) == kResultOk) {
      text[255] = 0;  // a host that fills the buffer need not terminate it
      return receiveText(utf16ToUtf8(text).c_str());
    }
  }
  return kResultFalse;
}

tresult ComponentBase::receiveText(const char* /*text*/) { return kResultOk; }

IMessage* ComponentBase::allocateMessage() {
  // queryAs returns a counted reference, which adopt releases when host goes out of scope.
  IPtr<IHostApplication> host = IPtr<IHostApplication>::adopt(queryAs<IHostApplication>(hostContext_.get()));
  if (!host) return nullptr;
  TUID cid;
  TUID iid;
  // createInstance takes a class id and an interface id, and both are IMessage's id here.
  std::memcpy(cid, IMessage::iid.data(), sizeof cid);
  std::memcpy(iid, IMessage::iid.data(), sizeof iid);
  void* obj = nullptr;
  if (host->createInstance(cid, iid, &obj) != kResultOk) return nullptr;
  return static_cast<IMessage*>(obj);
}

tresult ComponentBase::sendMessage(IMessage* message) {
  if (!message || !peer_) return kResultFalse;
  // The caller gets back whatever the peer's notify returns.
  return peer_->notify(message);
}

tresult ComponentBase::sendTextMessage(const char* text) {
  // Adopting the new message releases it after sending, so the caller owns nothing afterwards.
  IPtr<IMessage> message = IPtr<IMessage>::adopt(allocateMessage());
  if (!message) return kResultFalse;
  message->setMessageID(kTextMessageId);
  TChar units[256];
  // A null text is sent as an empty string.
  copyString16(units, 256, utf8ToUtf16(text ? text : ""));
  if (IAttributeList* attributes = message->getAttributes())
    attributes->setString(kTextAttribute, units);
  return sendMessage(message.get());
}

}  // namespace Steinberg::Vst

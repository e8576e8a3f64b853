// A tiny instrument built from our VST 3 layer alone: one stereo output that holds the
// gain parameter's value while a note is down, a controller with plain, range and list
// parameters, an editor view driven by a run-loop timer, and a compatibility class.
#include <cstring>
#include <string>

#include "TinySynthIds.h"
#include "vst3/AudioEffect.h"
#include "vst3/EditController.h"
#include "vst3/IMidiMapping.h"
#include "vst3/ModuleExports.h"
#include "vst3/PluginFactory.h"
#include "vst3/PluginView.h"
#include "vst3/Strings.h"
#include "vst3/Timer.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace tinysynth {
namespace {

class Processor : public AudioEffect {
 public:
  // The controller class id lets the host's getControllerClassId find the separate controller.
  Processor() { setControllerClass(kControllerCid); }

  static FUnknown* create(void*) { return static_cast<IAudioProcessor*>(new Processor); }

  // The buses are added only after the base initialize succeeds: one stereo audio output and one
  // event input with 16 channels.
  tresult initialize(FUnknown* context) override {
    if (AudioEffect::initialize(context) != kResultOk) return kResultFalse;
    addAudioOutput(u"Stereo Output", SpeakerArr::kStereo);
    addEventInput(u"Event Input", 16);
    return kResultOk;
  }

  tresult receiveText(const char* text) override {
    // This answers the controller's hello over the host connection, which sets the controller's
    // Linked parameter.
    if (std::strcmp(text, kHelloProcessor) == 0) sendTextMessage(kHelloController);
    return kResultOk;
  }

  tresult setProcessing(TBool) override { return kResultOk; }

  tresult process(ProcessData& data) override {
    // Only the last point of the gain queue counts, and it applies to the whole block without a
    // ramp. For example, points (0, 0.2) and (63, 0.8) give 0.8. An empty queue asks for index -1,
    // and gain_ changes only on a kResultOk answer.
    if (IParameterChanges* changes = data.inputParameterChanges) {
      for (int32 i = 0; i < changes->getParameterCount(); ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        int32 offset = 0;
        ParamValue value = 0;
        if (queue && queue->getParameterId() == kGain &&
            queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
          gain_ = static_cast<float>(value);
      }
    }
    // Without output buffers, events are still counted so the held-note state stays correct.
    const bool write = data.numSamples > 0 && data.numOutputs > 0 && data.outputs &&
                       data.outputs[0].channelBuffers32;
    int32 cursor = 0;
    // end is clamped between cursor and numSamples, so unordered or out-of-range offsets never
    // rewrite earlier samples or write past the block.
    auto fillTo = [&](int32 end) {
      end = std::min(std::max(end, cursor), data.numSamples);
      if (write)
        for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
          for (int32 s = cursor; s < end; ++s) data.outputs[0].channelBuffers32[c][s] = held_ > 0 ? gain_ : 0.0f;
      cursor = end;
    };
    // Events split the block, and samples before each event use the held state from before it. For
    // example, with 64 frames, a note-on at 16 and a note-off at 48, samples 0 to 15 are 0,
    // samples 16 to 47 are gain_ and samples 48 to 63 are 0.
    if (IEventList* events = data.inputEvents) {
      for (int32 i = 0; i < events->getEventCount(); ++i) {
        Event e{};
        if (events->getEvent(i, e) != kResultOk) continue;
        fillTo(e.sampleOffset);
        if (e.type == Event::kNoteOnEvent) ++held_;
        // An unmatched note-off cannot push held_ below zero.
        if (e.type == Event::kNoteOffEvent && held_ > 0) --held_;
      }
    }
    fillTo(data.numSamples);
    return kResultOk;
  }

  // The whole state is the gain as one 8-byte double in native byte order.
  tresult getState(IBStream* state) override {
    if (!state) return kResultFalse;
    double gain = gain_;
    int32 written = 0;
    state->write(&gain, sizeof gain, &written);
    return written == sizeof gain ? kResultOk : kResultFalse;
  }

  tresult setState(IBStream* state) override {
    if (!state) return kResultFalse;
    double gain = 0;
    int32 read = 0;
    state->read(&gain, sizeof gain, &read);
    // A short read is rejected and leaves gain_ unchanged.
    if (read != sizeof gain) return kResultFalse;
    gain_ = static_cast<float>(gain);
    return kResultOk;
  }

 private:
  // This starts equal to the controller's Gain default of 0.5.
  float gain_ = 0.5f;
  int32 held_ = 0;
};

// Grows by 100 x 50 on the first timer tick after it is attached.
class View : public EditorView, public ITimerCallback {
 public:
  explicit View(EditController* controller) : EditorView(controller, &kInitialSize) {}
  ~View() override { stopTimer(); }

  // Only an X11 embed window id is accepted as a parent.
  tresult isPlatformTypeSupported(FIDString type) override {
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
  }
  void attachedToParent() override {
    EditorView::attachedToParent();
    // The 10 ms timer runs while the view is attached. Removal and destruction both stop it.
    timer_ = Timer::create(this, 10);
  }
  void removedFromParent() override {
    stopTimer();
    EditorView::removedFromParent();
  }
  void onTimer(Timer*) override {
    // The post-increment uses up the first tick even when there is no frame yet, so the resize is
    // requested at most once. For example, 200 x 100 asks for 0, 0, 300, 150.
    if (ticks_++ != 0 || !getFrame()) return;
    ViewRect bigger{0, 0, getRect().right + 100, getRect().bottom + 50};
    getFrame()->resizeView(this, &bigger);
  }

 private:
  static constexpr ViewRect kInitialSize{0, 0, 200, 100};
  void stopTimer() {
    // The null check lets both removal and the destructor call this.
    if (!timer_) return;
    timer_->stop();
    timer_->release();
    timer_ = nullptr;
  }
  Timer* timer_ = nullptr;
  int ticks_ = 0;
};

class Controller : public EditController, public IMidiMapping {
 public:
  static FUnknown* create(void*) { return static_cast<IEditController*>(new Controller); }

  tresult queryInterface(const TUID queried, void** obj) override {
    // IMidiMapping is answered here before falling back to the base interfaces. Reference counting
    // goes to EditController.
    if (answerInterface<IMidiMapping>(this, queried, obj)) return kResultOk;
    return EditController::queryInterface(queried, obj);
  }
  VST3_DELEGATE_REFCOUNT(EditController)

  tresult initialize(FUnknown* context) override {
    if (EditController::initialize(context) != kResultOk) return kResultFalse;
    parameters.addParameter(std::make_unique<Parameter>(u"Gain", kGain, u"%", 0.5));
    parameters.addParameter(std::make_unique<RangeParameter>(u"Steps", kSteps, nullptr, 0, 7, 3, 7));
    auto mode = std::make_unique<StringListParameter>(u"Mode", kMode);
    for (const char16_t* item : {u"Saw", u"Square", u"Noise"}) mode->appendString(item);
    parameters.addParameter(std::move(mode));
    // Linked is read-only and set to 1 only when the processor's hello reply arrives, so it shows
    // that the message round trip worked.
    parameters.addParameter(std::make_unique<Parameter>(u"Linked", kLinked, nullptr, 0.0, 1,
                                                        ParameterInfo::kIsReadOnly));
    parameters.addParameter(std::make_unique<Parameter>(
        u"Bypass", kBypass, nullptr, 0.0, 1, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass));
    return kResultOk;
  }

  tresult connect(IConnectionPoint* other) override {
    const tresult result = EditController::connect(other);
    // The hello goes out only when the base connect succeeds, that is, once a peer exists.
    if (result == kResultOk) sendTextMessage(kHelloProcessor);
    return result;
  }

  tresult receiveText(const char* text) override {
    if (std::strcmp(text, kHelloController) == 0) setParamNormalized(kLinked, 1.0);
    return kResultOk;
  }

  tresult setComponentState(IBStream* state) override {
    if (!state) return kResultFalse;
    double gain = 0;
    int32 read = 0;
    state->read(&gain, sizeof gain, &read);
    if (read != sizeof gain) return kResultFalse;
    // This reads the same 8-byte double the processor's getState writes and uses it directly as
    // the normalized gain.
    return setParamNormalized(kGain, gain);
  }

  IPlugView* createView(FIDString name) override {
    // Any name but kEditorViewType gets no view.
    if (!name || std::strcmp(name, kEditorViewType) != 0) return nullptr;
    return new View(this);
  }

  tresult getMidiControllerAssignment(int32, int16, CtrlNumber number, ParamID& id) override {
    // MIDI controller 7 on any bus and channel maps to Gain. Every other controller is refused.
    if (number != 7) return kResultFalse;
    id = kGain;
    return kResultTrue;
  }
};

class Compatibility : public ImplementsInterfaces<IPluginCompatibility> {
 public:
  static FUnknown* create(void*) { return static_cast<IPluginCompatibility*>(new Compatibility); }
  tresult getCompatibilityJSON(IBStream* stream) override {
    if (!stream) return kInvalidArgument;
    std::string text = kCompatibilityJson;
    // The JSON text is written without a terminating zero, and write's result is passed back.
    return stream->write(text.data(), static_cast<int32>(text.size()), nullptr);
  }
};

PClassInfo2 classInfo(const InterfaceId& cid, const char* category, const char* name,
                      const char* subCategories) {
  PClassInfo2 info{};
  // Each class record copies the 16-byte id and allows many instances.
  std::memcpy(info.cid, cid.data(), 16);
  info.cardinality = PClassInfo::kManyInstances;
  fillString8(info.category, sizeof info.category, category);
  fillString8(info.name, sizeof info.name, name);
  fillString8(info.subCategories, sizeof info.subCategories, subCategories);
  fillString8(info.version, sizeof info.version, "1.0.0");
  fillString8(info.sdkVersion, sizeof info.sdkVersion, "VST 3.7.9");
  return info;
}

// This registers three classes: the processor, its controller under the controller category, and
// the compatibility class.
void registerClasses(CPluginFactory& factory) {
  factory.registerClass(classInfo(kProcessorCid, "Audio Module Class", "Tiny Synth", "Instrument|Synth"),
                        &Processor::create);
  factory.registerClass(classInfo(kControllerCid, "Component Controller Class", "Tiny SynthController", ""),
                        &Controller::create);
  factory.registerClass(
      classInfo(kCompatibilityCid, "Plugin Compatibility Class", "Tiny Synth", ""),
      &Compatibility::create);
}

}  // namespace
}  // namespace tinysynth

// Module setup and teardown have nothing to do and always report success.
bool InitModule() { return true; }
bool DeinitModule() { return true; }

VST3_EXPORT IPluginFactory* GetPluginFactory() {
  PFactoryInfo info{};
  fillString8(info.vendor, sizeof info.vendor, "korvix test");
  fillString8(info.url, sizeof info.url, "https://example.invalid");
  fillString8(info.email, sizeof info.email, "mailto:test@example.invalid");
  info.flags = PFactoryInfo::kUnicode;
  // The factory info marks Unicode strings, and registerClasses supplies the class list.
  return CPluginFactory::shared(info, &tinysynth::registerClasses);
}

#pragma once
// Everything the chip controller wants the plug-in instance to know. The instance
// implements every operation; the controller calls only those with an empty default
// here, and skips a call when no listener is set. Kind arguments: 0 the value changed
// (report it to the host), 1 store it in the block shared with the editor, 2 the
// parameter is the destination of a modulation route. Called from the thread that calls
// the controller (the audio thread or a control call holding the instance mutex).
#include <cstdint>

class ChipControllerListener {
 public:
  virtual void instanceSettingChanged(uint32_t index, float value) = 0;
  virtual void chipParameterChanged(uint32_t chip, uint32_t index, int32_t kind,
                                    float value) = 0;
  virtual void layerParameterChanged(uint32_t /*layer*/, uint32_t /*index*/, int32_t /*kind*/,
                                     float /*value*/) {}
  virtual void parameterChanged(uint32_t /*index*/, int32_t /*kind*/, float /*value*/) {}
  virtual void controllerSettingChanged(uint32_t /*index*/, int32_t /*kind*/, float /*value*/) {}
  virtual void stepParameterChanged(uint32_t /*slot*/, uint32_t /*index*/, int32_t /*kind*/,
                                    float /*value*/) {}
  virtual void queueEvent(int32_t channel, int32_t kind, int32_t index, float value) = 0;
  // Instrument parameters first .. end - 1 were re-applied; the first argument is 0.
  virtual void parameterRangeChanged(int32_t /*zero*/, uint64_t /*first*/, uint64_t /*end*/) {}
  virtual void reserved8() = 0;
  virtual void setText(const char* text) = 0;
  virtual void setTitle(const char* /*title*/) {}
  virtual void setRouteText(const char** texts) = 0;
  // The picture of a music file's container; null and 0 when it has none.
  virtual void setImage(const void* /*data*/, uint64_t /*size*/) {}
  virtual void postKeyMap(const uint8_t (&/*keyMap*/)[128]) {}
  virtual void postDataBlock(void* /*block*/, int32_t /*a*/, int32_t /*b*/) {}
  virtual void postCanvasArea(void* area, int32_t a, int32_t b) = 0;
  virtual void setChannelGain(uint64_t channel, int32_t divisor) = 0;
  virtual void setRenderLowPass(uint64_t channel, double cutoff) = 0;
  virtual void setOutputHighPass(uint64_t channel, double cutoff) = 0;
  // The music on the media console starts anew at chip frame chipFrame of the render
  // under way (0 outside a render: the first frame of the next one): a song starts from
  // its beginning, or the music stops. othersAtRest: for how many chip frames before it
  // every other chip has been at rest, adding nothing to the output.
  virtual void songStartsAnew(uint64_t /*chipFrame*/, uint64_t /*othersAtRest*/) {}

 protected:
  // Never deleted through this interface.
  ~ChipControllerListener() = default;
};

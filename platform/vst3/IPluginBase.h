/*
 * Declares IPluginBase, the initialize and terminate pair that the component and controller
 * interfaces derive from, and IBStream, the byte stream their state methods read from and write
 * to.
 */
#pragma once
// Plug-in object start-up and the host's byte stream.
#include "FUnknown.h"

namespace Steinberg {

class IPluginBase : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

class IBStream : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
  enum IStreamSeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  // numBytesRead / numBytesWritten / result may be null.
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  // numBytes is an int32, so a single call moves at most 2147483647 bytes.
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

}  // namespace Steinberg

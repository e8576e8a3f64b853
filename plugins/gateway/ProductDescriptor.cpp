// The product record that both plug-in modules compile in.
#include "EngineProtocol.h"
#include "ZVK/Paths.h"

namespace zelvane {

namespace {

// Evaluated at compile time. Every field not set here keeps the zero from d{}.
constexpr ProductDescriptor makeProductDescriptor() {
  ProductDescriptor d{};
  d.startMarker = 0x12345678;
  d.pluginCode = fourCharCode("ZKQ7");
  d.kindValueA = 0;
  d.kindValueB = 2;
  d.unread0 = 1;
  d.parameterCount = 300;
  d.audioInput = 0;
  copyFieldText(d.vendor, kMakerCompanyName);
  copyFieldText(d.productName, "korvix MD");
  d.secondKindValueA = 0;
  d.secondKindValueB = 32;
  d.secondCode = fourCharCode("ZKR7");
  d.thirdCode = fourCharCode("ZKr7");
  d.unread1 = 1;
  d.endMarker = 0x87654321;
  return d;
}

}  // namespace

// constinit makes the build fail unless this initialization is constant, so the record is complete
// before any dynamic initializer runs.
constinit const ProductDescriptor kProductDescriptor = makeProductDescriptor();

}  // namespace zelvane

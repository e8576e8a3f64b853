#pragma once
// Matrices prepared on control threads, waiting for the next block to bind them, and the
// bound ones, waiting for a control thread to free what they replaced. Only the latest
// matrix waits; a request to empty the shared parameter block stays with the matrix that
// replaces the one it came with, until a block has honoured it.
#include <memory>

#include "plugin/HandOverBox.h"
#include "plugin/OvkaDataBlock.h"
#include "synth/SynthBase.h"

namespace acme {

struct MatrixHandOver {
  QNT::SynthBase::PreparedMatrix matrix;
  OvkaDataBlock* block = nullptr;  // the route-text block it came in
  bool resetShared = false;        // the shared parameter block is emptied before binding
  MatrixHandOver* next = nullptr;  // in the list of bound ones
};

class MatrixMailbox : public HandOverBox<MatrixHandOver> {
 public:
  // Control thread, one at a time.
  void post(std::unique_ptr<MatrixHandOver> handOver) {
    const bool asked = handOver->resetShared;
    HandOverBox::post(std::move(handOver), [asked](MatrixHandOver& next, const MatrixHandOver* replaced) {
      next.resetShared = asked || (replaced && replaced->resetShared);
    });
  }
};

}  // namespace acme

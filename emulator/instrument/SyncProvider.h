#pragma once
// The tempo information that tempo-synced modulators read to turn musical lengths into
// seconds: a whole note lasts 240 / tempo seconds. The chip controller answers with the
// host transport it was last given. Audio thread.
namespace QNT {

class SyncProvider {
 public:
  virtual ~SyncProvider() = default;
  // Beats per minute of modulators that run free of the host.
  virtual float getFreeTempo() const = 0;
  // The host tempo in beats per minute.
  virtual float getTempo() const = 0;
  // The host's musical position in quarter notes.
  virtual float getPosition() const = 0;
  // Where the current bar started, in quarter notes.
  virtual float getBarStart() const = 0;
};

}  // namespace QNT

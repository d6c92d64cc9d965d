// The PC speaker: SOUND starts a tone, NOSOUND stops it. Never fails.
#pragma once

namespace qv::platform {

class Sound {
 public:
  virtual ~Sound() = default;
  virtual void SOUND(unsigned hz) = 0;
  virtual void NOSOUND() = 0;
};

// No speaker: tones are dropped. Tests record them with a Sound of their own.
class NullSound : public Sound {
 public:
  void SOUND(unsigned) override {}
  void NOSOUND() override {}
};

}  // namespace qv::platform

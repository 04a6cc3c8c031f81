// The one thing the stream reader tells whoever runs it: that it has read one more level.
//
// The reader calls LevelRead once for every component it has read and once for the whole
// stream. What a level means to the host (a process-record event to its listeners) is the
// runner's business: the engine knows no host. The engine does not own the object and never
// deletes it through this interface. Exceptions raised by LevelRead pass through to the
// reader's caller.
#pragma once

namespace si {

class SiReadProgress {
 public:
  virtual void LevelRead() = 0;

 protected:
  ~SiReadProgress() = default;
};

}  // namespace si

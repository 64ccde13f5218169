#pragma once

class DSPointHolder;

// Supplies a point holder's components, on the tick thread, once per
// component per tick, inside the tick's read section: answer quickly, never
// wait, and leave the tree alone. NaN: no value this tick (the component
// keeps its last).
class DSPointHolderDelegate {
 public:
  virtual ~DSPointHolderDelegate() = default;
  virtual float xValForPointHolder(DSPointHolder* holder) = 0;
  virtual float yValForPointHolder(DSPointHolder* holder) = 0;
  // Any thread: a subscriber of "X" or "Y" came or went.
  virtual void pointFollowersChanged(DSPointHolder* holder) { (void)holder; }
};

#pragma once

class DSColorHolder;

// Supplies a colour holder's components, on the tick thread, once per
// component per tick, inside the tick's read section: answer quickly, never
// wait, and leave the tree alone. NaN: no value this tick (the component
// keeps its last).
class DSColorHolderDelegate {
 public:
  virtual ~DSColorHolderDelegate() = default;
  virtual float rValForColorHolder(DSColorHolder* holder) = 0;
  virtual float gValForColorHolder(DSColorHolder* holder) = 0;
  virtual float bValForColorHolder(DSColorHolder* holder) = 0;
};

#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

// Lets threads read values that another thread replaces (see Published) with
// no lock and no wait. A reader counts itself in for the length of a read
// section; a writer that replaces a value retires the old one, which is
// freed at the first moment no reader is inside: by the writer, by the last
// reader on its way out, or by the main thread. Readers never block (the
// last one only tries the lock), and a section that frees nothing is fit
// for the audio thread.
//
// Every published value shares the process's gate (`shared()`): one count,
// so a walk that reads many values pays for one section. A gate of its own
// serves a writer that must wait until no reader is inside (waitOutReaders).
class ReadGate {
 public:
  ReadGate() = default;
  ReadGate(const ReadGate&) = delete;
  ReadGate& operator=(const ReadGate&) = delete;

  // The gate of every published value.
  static ReadGate& shared();

  // What the last reader of the shared gate does on its way out.
  enum class OnLeaving { FreeWaiting, FreeNothing };

  // A read under way. Sections nest.
  class Section {
   public:
    explicit Section(const ReadGate& gate = shared(), OnLeaving leaving = OnLeaving::FreeWaiting)
        : gate_(gate), leaving_(leaving) {
      gate_.readers_.fetch_add(1, std::memory_order_seq_cst);
    }
    explicit Section(OnLeaving leaving) : Section(shared(), leaving) {}
    ~Section() {
      const bool last = gate_.readers_.fetch_sub(1, std::memory_order_seq_cst) == 1;
      if (last && leaving_ == OnLeaving::FreeWaiting && &gate_ == &shared() &&
          waiting_.load(std::memory_order_seq_cst))
        freeWaiting();
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

   private:
    const ReadGate& gate_;
    const OnLeaving leaving_;
  };

  bool readerInside() const { return readers_.load(std::memory_order_seq_cst) != 0; }
  // Returns once no reader is inside. Never from inside a section of this
  // gate on the calling thread.
  void waitOutReaders() const;

  // A value replaced on the shared gate, retired when this lets go of it
  // (after the writer's own locks: its destructor may run here).
  class Retired {
   public:
    Retired() = default;
    explicit Retired(std::shared_ptr<const void> value) : value_(std::move(value)) {}
    Retired(Retired&&) = default;
    Retired& operator=(Retired&& other) noexcept {
      std::swap(value_, other.value_);
      return *this;
    }
    ~Retired() { retire(std::move(value_)); }

   private:
    std::shared_ptr<const void> value_;
  };

  // Keeps `garbage` until no reader of the shared gate is inside: freed here
  // at once when none is, else by the main thread (a check it runs shortly
  // after) or, with no main thread, by a later retire or collect. Call with
  // no lock held that its destructor might take.
  static void retire(std::shared_ptr<const void> garbage);
  // Frees what waits when no reader is inside; answers how many values still
  // wait (for a test that must know what is freed by a given point).
  static std::size_t collect();

 private:
  // Frees what waits, unless another thread holds the list (it frees then).
  static void freeWaiting();

  mutable std::atomic<int> readers_{0};
  static inline std::atomic<bool> waiting_{false};  // retired values wait
};

#pragma once

#include "platform/foundation/Lifetime.h"

#include <QString>

#include <functional>

class PresetManagerHost;
class SetChanges;

// "Save changes to …?" before a change that replaces the set (New, an
// open, Quit). A recall, a layer's trigger or an edit of the Layer Manager
// waiting for a frame under way is as good as made: the set is compared
// once it has landed, between frames, on a later turn of the main loop (the
// main thread never waits for the frame; the selected preset would
// otherwise be taken afresh from the layers the recall replaces). Unchanged,
// the answer is `Unchanged` and nothing is asked; changed, the performer is
// asked (leaving fullscreen first when the output would hide the question;
// Return answers Save, Escape and the close button cancel), the set held
// meanwhile. One question at a time: one asked for while another waits for
// its frame takes its place. Main thread.
class SaveChangesQuestion {
 public:
  enum class Answer { Unchanged, Save, DontSave, Cancel };

  struct Set {
    // Whether a project operation is under way: then nothing is compared
    // or asked, and the answer never comes.
    std::function<bool()> busy;
    // Holds the set as it is while the question shows (true), then lets go.
    std::function<void(bool)> hold;
    // The set's name in the question; empty for a new project.
    std::function<QString()> name;
  };

  SaveChangesQuestion(PresetManagerHost* host, SetChanges& changes, Set set);
  SaveChangesQuestion(const SaveChangesQuestion&) = delete;
  SaveChangesQuestion& operator=(const SaveChangesQuestion&) = delete;

  // Compares the set and asks about it: at once when no work waits for a
  // frame, else once it has landed. `answered` gets the answer.
  void ask(std::function<void(Answer)> answered);
  // A comparison waits for a frame's work to land.
  bool waiting() const { return bool(answered_); }

 private:
  void askOnceLanded();

  PresetManagerHost* host_;
  SetChanges& changes_;
  Set set_;
  std::function<void(Answer)> answered_;
  bool landingAsked_ = false;
  Lifetime lifetime_;
};

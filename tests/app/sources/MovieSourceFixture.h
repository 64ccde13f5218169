/*
 * Prepares movie-source tests that draw nothing: the clock, source factories, master clock and
 * file lookup are in place before the layer is created, and the teardown detaches them around the
 * release of the layer's source and files. A test makes a file with clip(), hands it over with
 * trigger(), waits in loaded(), then alternates clock advances with idle(). The lookup answers
 * from the files map, which clip() does not fill, so a snapshot finds its file only if the test
 * entered it there.
 */
#pragma once

#include "app/sources/MovieSource.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderControl.h"
#include "app/sources/SourceFileLookup.h"
#include "app/sources/SourceFactories.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKQTFile.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/movie/MovieClock.h"
#include "tests/app/compositor/LayerFixture.h"
#include "tests/app/sources/MovieSourceSteps.h"
#include "tests/support/Eventually.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "tests/support/ScopedMovieOptions.h"
#include "tests/support/TestClip.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class FakeMasterClock : public MasterClockInterface {
 public:
  void midiClockReceived(const QKMIDIMessage&, double) override {}
  int beatsPerMeasure() const override { return beats; }
  float measureDuration() const override { return duration; }
  // Four beats in 2 s make 120 beats per minute; a test that changes the duration must post the
  // change notification itself.
  int beats = 4;
  float duration = 2.0f;
};

// A layer showing the movie source, in a compositor without GL, and 1 s
// clips (30 frames at 30 per second, 32 x 24) on a hand-moved clock.
class MovieSourceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before any clip() call, because a movie takes the options current when it is opened.
    movieOptions_.emplace(clock);
    SourceFactories::install(*world.compositor);
    world.compositor->setMasterClock(&masterClock);
    SourceFileLookup::set([this](long id) -> std::shared_ptr<QKFile> {
      auto it = files.find(id);
      return it == files.end() ? nullptr : it->second;
    });
    layer = world.compositor->createNewLayer();
    layer->useSourceNamed(Layer::kMovie);
  }
  void TearDown() override {
    // The lookup captured this fixture and must not outlive it.
    SourceFileLookup::set(nullptr);
    if (layer) layer->useSourceNamed(Layer::kNil);
    // The condition is never true, so queued main-thread work gets the full 0.05 s before the
    // files are let go.
    MainThread::processUntil([] { return false; }, 0.05);
    for (auto& file : made) file->prepareToBeDeleted();
    files.clear();
    made.clear();
    world.compositor->setMasterClock(nullptr);
    movieOptions_.reset();
  }

  MovieSource& source() {
    return static_cast<MovieSource&>(*layer->sourceOfKind(VidSourceObject::kMovieSource));
  }
  QKSliderCell& time() { return *source().timeSlider()->cell(); }

  // Takes a length, not an end: range(0.25, 0.5) starts at tick 150 of 600 per second, lasts 300
  // and ends at 0.75 s.
  static QKTimeRange range(double start, double length) {
    return {QKTime{int64_t(start * 600), 600, 0}, QKTime{int64_t(length * 600), 600, 0}};
  }

  std::shared_ptr<QKQTFile> clip(const QVariantMap& props = {}) {
    TestClipSpec spec;
    spec.frames = 30;
    auto file =
        MovieSourceSteps::clipFile(spec, QStringLiteral("clip.mov"), world.compositor.get());
    for (auto it = props.begin(); it != props.end(); ++it) file->setMovieProp(it.key(), it.value());
    // This reference keeps the file alive until teardown; a test about a file's last holder has to
    // clear the list.
    made.push_back(file);
    return file;
  }

  void trigger(const std::shared_ptr<QKQTFile>& file) { layer->unlockedTriggerFile(file); }
  bool loaded(const std::shared_ptr<QKQTFile>& file) {
    return MovieSourceSteps::loaded(source(), file, 5.0);
  }
  void idle() { MovieSourceSteps::idle(source()); }
  // A clock of the test's own, kept to the end of the process: a movie the
  // test made may be released after the test (later, on the main thread),
  // and its decode thread reads the clock until then.
  static ManualMovieClock& keptClock() {
    // Never deleted, and held by pointer so that earlier clocks keep their address as the vector
    // grows.
    static auto* kept = new std::vector<std::unique_ptr<ManualMovieClock>>;
    kept->push_back(std::make_unique<ManualMovieClock>());
    return *kept->back();
  }
  ManualMovieClock& clock = keptClock();
  FakeMasterClock masterClock;
  LayerWorld world;
  std::shared_ptr<Layer> layer;
  std::map<long, std::shared_ptr<QKFile>> files;
  std::vector<std::shared_ptr<QKQTFile>> made;

 private:
  std::optional<ScopedMovieOptions> movieOptions_;
};

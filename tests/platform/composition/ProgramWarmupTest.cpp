// A composition's programs linked ahead on the GL helper thread: the render
// thread takes them instead of compiling, never waits for the helper, and a
// program that does not compile is reported as when the render thread
// compiles it.
#include "platform/composition/ProgramWarmup.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/RenderThread.h"
#include "tests/platform/composition/CompositionFixture.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

#include <future>

using namespace composition;
using namespace plist;

namespace {

// A shader composition drawing `body`; its text is new to the process, so
// nothing of it is linked yet.
QVariantMap shaderFile(const QString& body,
                       const QString& identity = QUuid::createUuid().toString()) {
  return file(
      state({shader("s", QStringLiteral("// %1\nvec4 shaderMain() { %2 }\n").arg(identity, body))}),
      "s");
}

// Holds the helper thread with a task of its own until released, so that
// what is posted after it waits.
class HeldHelper {
 public:
  HeldHelper() {
    held_ = gl::RenderThread::instance().postToHelper([this] { release_.get_future().wait(); });
  }
  ~HeldHelper() { release(); }
  bool held() const { return held_; }
  void release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> release_;
  bool held_ = false;
  bool released_ = false;
};

class ProgramWarmupTest : public CompositionFixture {
 protected:
  ProgramWarmup& warmup() { return ProgramWarmup::shared(); }

  bool ready(const CompositionDocument& document) {
    bool answer = false;
    onRenderThread([&] { answer = warmup().ready(document); });
    return answer;
  }
  // The helper's compile may take seconds on a loaded machine (under a
  // sanitizer, many).
  bool becomesReady(const CompositionDocument& document) {
    for (int i = 0; i < 6000; ++i) {
      if (ready(document)) return true;
      QThread::msleep(10);
    }
    return false;
  }
  // Takes the program linked ahead for the document's shader (render thread).
  std::shared_ptr<ProgramCache::Entry> take(const CompositionDocument& document) {
    std::shared_ptr<ProgramCache::Entry> entry;
    const QByteArray text = ProgramWarmup::programsOf(document).front().text;
    onRenderThread(
        [&] { entry = warmup().take(text, gl::GLContext::current()->shareGroupLifetime()); });
    return entry;
  }
};

TEST_F(ProgramWarmupTest, TheRenderThreadTakesTheProgramsLinkedAheadInsteadOfCompiling) {
  const auto doc = document(shaderFile("return vec4(0.0, 1.0, 0.0, 1.0);"));
  ASSERT_TRUE(doc);
  HeldHelper helper;
  ASSERT_TRUE(helper.held());
  warmup().warm(doc);
  EXPECT_FALSE(ready(*doc)) << "ready while its programs wait for the helper";
  helper.release();
  ASSERT_TRUE(becomesReady(*doc));

  // The renderer's cache takes the program the helper linked (none is left
  // to take afterwards), and it draws.
  auto renderer = rendererOf(doc);
  ASSERT_TRUE(renderer);
  EXPECT_FALSE(take(*doc)) << "the renderer compiled its program again";
  EXPECT_TRUE(near(render(*renderer).pixelColor(1, 1), QColor(0, 255, 0)));
}

TEST_F(ProgramWarmupTest, AProgramIsTakenOnceAndLinkedOnceForEveryDocumentThatHasIt) {
  const QString identity = QUuid::createUuid().toString();
  const auto first = document(shaderFile("return vec4(1.0);", identity));
  const auto second = document(shaderFile("return vec4(1.0);", identity));
  ASSERT_TRUE(first && second);
  HeldHelper helper;
  warmup().warm(first);
  warmup().warm(second);  // its program is on its way already
  EXPECT_FALSE(ready(*first));
  EXPECT_FALSE(ready(*second)) << "ready before the program it shares is linked";
  helper.release();
  ASSERT_TRUE(becomesReady(*first));
  ASSERT_TRUE(becomesReady(*second));
  auto entry = take(*second);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->program.isValid());
  EXPECT_TRUE(entry->error.isEmpty());
  EXPECT_FALSE(take(*first)) << "one program, taken once";
}

TEST_F(ProgramWarmupTest, TheRenderThreadRunsItsFramesWhileTheHelperWorks) {
  const auto doc = document(shaderFile("return vec4(0.5);"));
  ASSERT_TRUE(doc);
  HeldHelper helper;
  warmup().warm(doc);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(gl::RenderThread::instance().runFrameNow());
    EXPECT_FALSE(ready(*doc));
  }
  helper.release();
  EXPECT_TRUE(becomesReady(*doc));
}

TEST_F(ProgramWarmupTest, AProgramThatDoesNotCompileIsReportedAsWhenTheRenderThreadCompilesIt) {
  // The same faulty shader, once linked ahead and once compiled by the
  // render thread: one log line each, the same.
  const QString identity = QUuid::createUuid().toString();
  const QString faulty = "return undefinedColour;";
  QStringList reports;
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "linked ahead" : "compiled by the render thread");
    const auto doc = document(shaderFile(faulty, identity + (ahead ? "a" : "b")));
    ASSERT_TRUE(doc) << "the file is read; the shader fails only when compiled";
    if (ahead) {
      warmup().warm(doc);
      ASSERT_TRUE(becomesReady(*doc));
    }
    Log::resetLimits();  // the runtime's report is rate-limited
    LogCapture log;
    EXPECT_FALSE(rendererOf(doc)) << "a shader that does not compile plays";
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().front().contains("does not compile"));
    EXPECT_TRUE(log.lines().front().contains("undefinedColour"));
    reports << log.lines().front();
    if (ahead) {
      EXPECT_FALSE(take(*doc)) << "the renderer did not take the failed program";
    }
  }
  EXPECT_EQ(reports[0], reports[1]);
}

TEST_F(ProgramWarmupTest, WithoutARenderThreadNothingIsHeldBack) {
  gl::RenderThread::instance().stop();
  const auto doc = document(shaderFile("return vec4(1.0);"));
  ASSERT_TRUE(doc);
  warmup().warm(doc);
  EXPECT_TRUE(warmup().ready(*doc)) << "waits for a helper that does not run";
}

}  // namespace

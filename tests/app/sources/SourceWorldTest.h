// A GL test over the real sources: a SourceWorld made once GL is there
// (with the alpha filter the compositor blends with) and a temp folder of
// the test's own for the files it writes.
#pragma once

#include "tests/app/sources/SourceFixture.h"
#include "tests/support/GLTest.h"
#include "tests/support/TestEnvironment.h"

#include <QString>

#include <memory>

class SourceWorldTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    QKFilterAlpha::registerFilter();
    world_ = std::make_unique<SourceWorld>();
    folder_ = TestEnvironment::makeTempDir();
  }
  void TearDown() override {
    world_.reset();
    GLTest::TearDown();
  }

  std::unique_ptr<SourceWorld> world_;
  QString folder_;
};

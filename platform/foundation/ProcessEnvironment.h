#pragma once

// The process's environment is one array that getenv reads with no lock.
// A variable added while other threads run may move that array under a
// reader (Mesa reads it as the render thread makes a GL context; FFmpeg and
// libjack read it too), which then reads freed memory and crashes. A
// variable only changed keeps its place. So every variable the program or
// its libraries add once threads run is added here first, by ZAPH's main
// and the test main, before any thread starts.
class ProcessEnvironment {
 public:
  static void addLateVariables();
};

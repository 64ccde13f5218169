# The folder check fails on what it must catch: each case plants one file in
# a small tree that passes, runs cmake/CheckFolderGraph.cmake on it and
# expects a pass or a failure naming the fault.
#   cmake -DCHECK=<CheckFolderGraph.cmake> -DWORK=<scratch folder> -P CheckFolderGraphTest.cmake
cmake_minimum_required(VERSION 3.25)

set(_graph [=[
platform/foundation:
framework/datasource: platform
framework/controls:   platform framework/datasource
app/compositor:       platform framework
app/plugins/a:        platform framework app/compositor
app/plugins/b:        platform framework app/compositor app/plugins/a
app/shell:            platform framework app/compositor app/plugins
]=])

# folder -> its sources; app/plugins names its folders' sources itself.
function(_make_tree root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/cmake/FolderGraph.txt "${_graph}")
  foreach(_entry platform/foundation:F framework/datasource:D framework/controls:C
                 app/compositor:K app/shell:S)
    string(REPLACE ":" ";" _entry ${_entry})
    list(GET _entry 0 _folder)
    list(GET _entry 1 _name)
    file(WRITE ${root}/${_folder}/${_name}.h "#pragma once\n")
    file(WRITE ${root}/${_folder}/CMakeLists.txt "target_sources(t PRIVATE ${_name}.h)\n")
  endforeach()
  file(WRITE ${root}/framework/datasource/CMakeLists.txt "target_sources(halvane_core PRIVATE D.h)\n")
  file(WRITE ${root}/app/plugins/a/A.h "#pragma once\n")
  file(WRITE ${root}/app/plugins/b/B.h "#pragma once\n#include \"app/plugins/a/A.h\"\n")
  file(WRITE ${root}/app/plugins/CMakeLists.txt "target_sources(t PRIVATE a/A.h b/B.h)\n")
  file(APPEND ${root}/app/shell/S.h "#include \"app/plugins/a/A.h\"\n#include \"app/plugins/b/B.h\"\n")
endfunction()

# name | file planted (path of the tree) | its text | what the check must say ("" = pass)
set(_cases
  "a tree that keeps to its graph|||"
  "an upward include in angle brackets|platform/foundation/F.h|#include <app/shell/S.h>|platform/foundation may not include app/shell"
  "a relative include into a folder not allowed|framework/datasource/D.h|#include \"../controls/C.h\"|framework/datasource may not include framework/controls"
  "a relative include into the core from outside it|framework/datasource/D.h|#include \"../../platform/foundation/F.h\"|Halvane's core may include only its own files"
  "a relative include within the folder|framework/controls/C.h|#include \"C2.h\"|"
  "a sideways include between plug-ins not in the graph|app/plugins/a/A.h|#include \"app/plugins/b/B.h\"|app/plugins/a may not include app/plugins/b"
  "a sideways include the graph names, written relative|app/plugins/b/B.h|#include \"../a/A.h\"|"
  "a plug-in folder with no line|app/plugins/c/X.h|#pragma once|app/plugins/c is not in"
  "a plug-in folder taking the folder of folders' default line|app/plugins/c/X.h|#include \"app/plugins/a/A.h\"|"
  "a plug-in folder on the default line including what the line does not name|app/plugins/c/X.h|#include \"app/plugins/b/B.h\"|app/plugins/c may not include app/plugins/b"
  "a plug-in folder naming its sources in a list of its own|app/plugins/c/X.h|#pragma once|"
  "a plug-in source its own list does not name|app/plugins/c/X.h|#pragma once|app/plugins/c/X.h is not named in app/plugins/c/CMakeLists.txt"
  "a source in the folder of folders itself|app/plugins/P.h|#pragma once|a folder of folders holds no sources"
  "a plug-in source its list does not name|app/plugins/a/A2.h|#pragma once|app/plugins/a/A2.h is not named in app/plugins/CMakeLists.txt"
  "a Halvane core file including a widget header|framework/datasource/D.h|#include <QMenu>|Halvane's core may not include a widget header"
  "an app core file including Halvane's core|app/compositor/K.h|#include \"framework/datasource/D.h\"|"
  "an app core file including an app core file|app/compositor/K.h|#include \"K2.h\"|"
  "an app core file including Halvane outside its core|app/compositor/K.h|#include \"framework/controls/C.h\"|app/compositor/K.h: #include \"framework/controls/C.h\": the app's core may include only its own files and Halvane's core"
  "an app core file including an app file outside the core|app/compositor/K.h|#include \"K3.h\"|the app's core may include only its own files and Halvane's core"
  "an app core file including a widget header|app/compositor/K.h|#include <QMenu>|app/compositor/K.h: #include <QMenu>: the app's core may not include a widget header"
  "an app core file including a widget header by its module|app/compositor/K.h|#include <QtWidgets/QMenu>|the app's core may not include a widget header"
  "an app file outside the core including a widget header|app/shell/S.h|#include <QMenu>|"
  "a notification name declared as a constant|framework/controls/C.h|inline constexpr char Changed[] = \"QKChangedNotification\"|"
  "a notification name in a comment|framework/controls/C.h|// posts \"QKChangedNotification\"|"
  "a notification name spelled out|app/shell/S.h|void f() { post(QStringLiteral(\"QKChangedNotification\")) }|the notification name \"QKChangedNotification\" is spelled out"
  "a notification name spelled out in a test|tests/app/shell/T.cpp|post(\"QKChangedNotification\")|tests/app/shell/T.cpp"
  "a notification name declared twice|app/shell/S.h|inline constexpr char Changed[] = \"QKChangedNotification\"|is declared a second time"
  "a class constant copying a folder's notification constant|app/compositor/K.cpp|const QString K::kChangedNotification =\n    QString::fromLatin1(ControlsNotifications::Changed)|K::kChangedNotification is another name for the notification constant ControlsNotifications::Changed"
  "a file's constant copying a constant that holds a notification name|app/shell/S.h|static const QString kShellChanged = Changed|kShellChanged is another name for the notification constant Changed"
  "a class's static constant copying one named as a notification|app/shell/S.h|struct S {\n  static constexpr const char* kChanged = K::kChangedNotification\n}|kChanged is another name for the notification constant K::kChangedNotification"
  "a notification header's name of another ending spelled out|app/shell/S.h|void f() { post(\"QKFileChanged\") }|the notification name \"QKFileChanged\" is spelled out"
  "a notification header's payload key spelled out|app/shell/S.h|void f() { map[\"delta\"] = 1 }|"
  "a function's local value of a notification constant|app/shell/S.h|void f() {\n  const QString name = QString::fromLatin1(ControlsNotifications::Changed)\n}|"
  "a main-thread call carrying the object's Lifetime|app/shell/S.h|void S::f() {\n  MainThread::post(lifetime_, [this] { g() })\n}|"
  "a main-thread call checking another object's deletion|app/shell/S.h|void S::f() {\n  MainThread::post(lifetime_, [this] { if (!layer_->deleted()) g() })\n}|"
  "a main-thread call carrying a Lifetime and checking deletion as well|app/shell/S.h|void S::f() {\n  MainThread::post(lifetime_, [this] { if (!deleted()) g() })\n}|a main-thread call guarded by hand"
  "a later call carrying a Lifetime and checking deletion as well|app/shell/S.h|void S::f() {\n  MainThread::runLater(this, lifetime_, 0.5, [this] {\n    if (deleted_) return\n  })\n}|a main-thread call guarded by hand"
  "a main-thread call guarded by a QPointer to the object|app/shell/S.h|void S::f() {\n  MainThread::run([self = QPointer<S>(this)] {\n    if (self) self->g()\n  })\n}|QPointer: a main-thread call guarded by hand"
  "a main-thread call checking a captured guard by hand|app/shell/S.h|void S::f() {\n  MainThread::run([self, work] {\n    if (self && !self->deleted_) work(*self)\n  })\n}|a main-thread call guarded by hand"
  "a main-thread call running its body through a Lifetime handle|app/shell/S.h|void S::f() {\n  MainThread::post([this, alive] { alive.run([this] { g() }) })\n}|a main-thread call guarded by hand"
  "a main-thread call capturing a QPointer to the object made before it|app/shell/S.h|void S::f() {\n  QPointer<S> self(this)\n  MainThread::coalesce(self.data(), [self] {\n    if (self) self->g()\n  })\n}|QPointer self: MainThread::coalesce(self.data(), [self]"
  "a QPointer to the object made for a call that is not the main thread's|app/shell/S.h|void S::f() {\n  QPointer<S> self(this)\n  QTimer::singleShot(0, this, [self] {\n    if (self) self->g()\n  })\n}|"
  "a main-thread call running a Lifetime handle after a statement|app/shell/S.h|void S::f() {\n  MainThread::run([this, alive = lifetime_.weak()] {\n    std::vector<int> stopping\n    alive.run([this, &stopping] { stopping = g() })\n  })\n}|a main-thread call guarded by hand"
  "a main-thread call carrying a Lifetime, handing a handle on|app/shell/S.h|void S::f() {\n  MainThread::run(lifetime_, [this, alive = lifetime_.weak()] {\n    compositor_->later([alive] { g(alive) })\n  })\n}|"
  "a main-thread call carrying a Lifetime with work after its turn|app/shell/S.h|void S::f() {\n  MainThread::run(\n      lifetime_, [this, items] { *items = g() }, [items] { stop(*items) })\n}|"
  "a main-thread call checking deletion first thing|app/shell/S.h|void S::f() {\n  MainThread::coalesce(this, [this] {\n    if (deleted()) return\n  })\n}|a main-thread call guarded by hand"
)

# A widget module's header folder, as the test hands the check Qt's.
set(_widget_dir ${WORK}/qt/QtWidgets)
file(WRITE ${_widget_dir}/QMenu "")

set(_failures "")
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _fields "${_case}")
  list(LENGTH _fields _count)
  while(_count LESS 4)
    list(APPEND _fields "")
    math(EXPR _count "${_count} + 1")
  endwhile()
  list(GET _fields 0 _name)
  list(GET _fields 1 _file)
  list(GET _fields 2 _text)
  list(GET _fields 3 _expected)
  set(_root ${WORK}/tree)
  _make_tree(${_root})
  if(_file)
    file(APPEND ${_root}/${_file} "${_text}\n")
  endif()
  if(_name MATCHES "declared twice|holds a notification name")
    file(APPEND ${_root}/framework/controls/C.h "inline constexpr char Changed[] = \"QKChangedNotification\";\n")
  endif()
  if(_name MATCHES "folder's notification constant")
    file(APPEND ${_root}/app/compositor/CMakeLists.txt "target_sources(t PRIVATE K.cpp)\n")
  endif()
  if(_name MATCHES "notification header")
    file(WRITE ${_root}/framework/controls/ControlsNotifications.h
         "#pragma once\ninline constexpr char FileChanged[] = \"QKFileChanged\";\n"
         "inline constexpr char DeltaKey[] = \"delta\";\n")
    file(WRITE ${_root}/framework/controls/CMakeLists.txt "target_sources(t PRIVATE C.h ControlsNotifications.h)\n")
  endif()
  if(_name MATCHES "default line|list of its own|its own list")
    file(APPEND ${_root}/cmake/FolderGraph.txt "app/plugins/*: platform framework app/compositor app/plugins/a\n")
  endif()
  if(_name MATCHES "default line")
    file(APPEND ${_root}/app/plugins/CMakeLists.txt "target_sources(t PRIVATE c/X.h)\n")
  endif()
  if(_name MATCHES "list of its own")
    file(WRITE ${_root}/app/plugins/c/CMakeLists.txt "target_sources(t PRIVATE X.h)\n")
  endif()
  if(_name MATCHES "its own list")
    file(WRITE ${_root}/app/plugins/c/CMakeLists.txt "target_sources(t PRIVATE Y.h)\n")
  endif()
  if(_name MATCHES "within the folder")
    file(WRITE ${_root}/framework/controls/C2.h "#pragma once\n")
    file(WRITE ${_root}/framework/controls/CMakeLists.txt "target_sources(t PRIVATE C.h C2.h)\n")
  endif()
  if(_name MATCHES "app core file")
    # K.h and K2.h in the app's core, K3.h beside them outside it.
    file(WRITE ${_root}/app/compositor/K2.h "#pragma once\n")
    file(WRITE ${_root}/app/compositor/K3.h "#pragma once\n")
    file(WRITE ${_root}/app/compositor/CMakeLists.txt
         "target_sources(zaph_core PRIVATE K.h K2.h)\ntarget_sources(zaph_app PRIVATE K3.h)\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${_root}
                          -DWIDGET_HEADER_DIRS=${_widget_dir} -P ${CHECK}
                  RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(_said "${_out}${_err}")
  if(_expected STREQUAL "")
    if(NOT _result EQUAL 0)
      string(APPEND _failures "${_name}: expected a pass, got:\n${_said}\n")
    endif()
  elseif(_result EQUAL 0)
    string(APPEND _failures "${_name}: expected a failure saying \"${_expected}\", it passed\n")
  else()
    string(FIND "${_said}" "${_expected}" _at)
    if(_at EQUAL -1)
      string(APPEND _failures "${_name}: expected \"${_expected}\", got:\n${_said}\n")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK}/tree ${WORK}/qt)
if(_failures)
  message(FATAL_ERROR "${_failures}")
endif()
message(STATUS "The folder check caught every planted fault")

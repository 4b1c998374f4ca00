# olvo_add_gtest(NAME sources... LIBS libs... [ENV var=value...])
# Builds one GoogleTest executable and registers its tests with CTest.
function(olvo_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    OLVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    OLVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${T_ENV}" LABELS "${T_LABELS}")
endfunction()

# olvo_forbid_qt_gui(TARGET SOURCE_FOLDER)
# Fails the build when TARGET reaches Qt Gui or Qt Widgets: at configure time
# when a source of SOURCE_FOLDER includes one of their headers or when the
# target links them, directly or through another library; at compile time
# when their compile definitions arrive all the same (the check in
# cmake/no_qt_gui.cpp is compiled into the target).
function(olvo_forbid_qt_gui target folder)
  find_package(Qt6 REQUIRED COMPONENTS Gui Widgets)
  set(forbidden_dirs)
  foreach(module Gui Widgets)
    get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir ${dirs})
      if(dir MATCHES "Qt${module}$")
        list(APPEND forbidden_dirs ${dir})
      endif()
    endforeach()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<[^>]+>")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" header "${line}")
      if(header MATCHES "^Qt(Gui|Widgets)/")
        message(FATAL_ERROR "${source} includes <${header}>: ${target} must not use Qt Gui or Widgets")
      endif()
      foreach(dir ${forbidden_dirs})
        if(EXISTS ${dir}/${header})
          message(FATAL_ERROR "${source} includes <${header}> of ${dir}: ${target} must not use Qt Gui or Widgets")
        endif()
      endforeach()
    endforeach()
  endforeach()
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/no_qt_gui.cpp)
  # Once every target is defined; the name is put in now, a deferred call
  # would read its variables only when it runs.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _olvo_check_links [[${target}]] [[${target}]])")
endfunction()

# Walks the libraries TARGET links, and theirs, looking for Qt Gui or Widgets.
function(_olvo_check_links root target)
  get_property(seen GLOBAL PROPERTY _olvo_links_seen_${root})
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _olvo_links_seen_${root} ${target})
  if(target MATCHES "^Qt6?::(Gui|Widgets)")
    message(FATAL_ERROR "${root} links ${target}: it must not use Qt Gui or Widgets")
  endif()
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    _olvo_check_links(${root} ${aliased})
  endif()
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  foreach(link ${links})
    # Generator expressions: the plain names inside them are checked.
    string(REGEX REPLACE "\\$<[^:>]*:([^>]*)>" "\\1" link "${link}")
    string(REGEX REPLACE "[$<>]" "" link "${link}")
    if(link MATCHES "^Qt6?::(Gui|Widgets)" OR link MATCHES "Qt6?(Gui|Widgets)")
      message(FATAL_ERROR "${root} links ${link} (through ${target}): it must not use Qt Gui or Widgets")
    endif()
    if(TARGET ${link})
      _olvo_check_links(${root} ${link})
    endif()
  endforeach()
endfunction()

# olvo_program_version(TARGET)
# The project's version (project(VERSION) above) as OLVO_VERSION, for the
# program's --version.
function(olvo_program_version target)
  target_compile_definitions(${target} PRIVATE OLVO_VERSION="${PROJECT_VERSION}")
endfunction()

# GoogleTest, built for MinGW from Debian's googletest sources, and tests run under Wine.
set(TESSARINE_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TESSARINE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Every test executable runs through the Wine wrapper; the wrapper knows this build's prefix.
set(TESSARINE_WINE_DIR "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix and display state of this build")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine/wine-run.sh;--state;${TESSARINE_WINE_DIR}")

include(GoogleTest)

# tessarine_add_tests(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT seconds] [RESOURCE_LOCK lock]
#                     [LOCKED_TESTS filter])
# One GoogleTest executable; each test case becomes a ctest test run in its own Wine process. TIMEOUT replaces
# ctest's time limit for its tests. RESOURCE_LOCK names something the tests share with other tests (the desktop's
# shell windows, the machine's service): ctest runs no two tests holding the same lock at once, so none of them
# spends its time limit waiting for another. With LOCKED_TESTS (a GoogleTest filter such as "A.*:B.*") only the
# matching tests take the lock.
#
# The tests that hold the lock "desktop" also run with no other test beside them: they drive the real program, its
# windows and the stand-in shell, which must keep the foreground and the focus a user gives them. Under Wine on a
# display without a window manager, a window of any process that takes the focus (even one in the background)
# takes the display's focus, and Wine then takes the foreground from the window in front and cancels its modes
# and edits (a rename editor commits, a menu or a move loop ends) in the middle of such a test.
function(tessarine_add_tests name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;TIMEOUT;LOCKED_TESTS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support gmock gtest)
  # A test program starts once per test case: linked without debug information and with its sections on page
  # boundaries, Wine maps it as it stands instead of reading 50-150 MB into every test process (and the link is
  # quicker). The programs under test keep theirs.
  target_link_options(${name} PRIVATE -municode -Wl,--strip-debug -Wl,--file-alignment,4096)
  set(_props "")
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  if(T_TIMEOUT)
    list(APPEND _props TIMEOUT "${T_TIMEOUT}")
  endif()
  set(_discover ${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  # Only the tests that hold the lock "desktop" may take the shared Wine desktop (tools/standin_shell/
  # standin_client.h): every other test runs with TESSARINE_DESKTOP_TURN=0, and the stand-in's client refuses it
  # the desktop, so a test missing from LOCKED_TESTS fails saying so instead of waiting for the desktop inside its
  # own time limit. Locked tests start early (a high cost), so their one-at-a-time chain runs beside the others.
  set(_others ${_props} ENVIRONMENT TESSARINE_DESKTOP_TURN=0)
  set(_locked ${_props} RESOURCE_LOCK "${T_RESOURCE_LOCK}" COST 1000)
  if(T_RESOURCE_LOCK STREQUAL "desktop")
    list(APPEND _locked ENVIRONMENT TESSARINE_DESKTOP_TURN=1 RUN_SERIAL TRUE)
  else()
    list(APPEND _locked ENVIRONMENT TESSARINE_DESKTOP_TURN=0)
  endif()
  if(T_RESOURCE_LOCK AND T_LOCKED_TESTS)
    gtest_discover_tests(${_discover} TEST_FILTER "-${T_LOCKED_TESTS}" PROPERTIES ${_others})
    gtest_discover_tests(${_discover} TEST_FILTER "${T_LOCKED_TESTS}" PROPERTIES ${_locked})
  elseif(T_RESOURCE_LOCK)
    gtest_discover_tests(${_discover} PROPERTIES ${_locked})
  else()
    gtest_discover_tests(${_discover} PROPERTIES ${_others})
  endif()
endfunction()

# tessarine_build_definitions(TARGET DEFINITION ...)
# Definitions that name places of this build (its folders and programs, which differ from clone to clone): each is
# given only to the sources of TARGET that use it, directly or through a test aid header of testing/ or tools/, so
# that the compiler's cached results of every other source serve any clone of the tree. The sources are read at
# configure time (`make build` configures every time): a source that starts using one is found then.
function(tessarine_build_definitions target)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  file(GLOB_RECURSE _aids ${CMAKE_SOURCE_DIR}/testing/*.h ${CMAKE_SOURCE_DIR}/tools/*.h)
  foreach(_def ${ARGN})
    string(REGEX MATCH "^[A-Za-z0-9_]+" _name "${_def}")
    set(_uses "${_name}")
    foreach(_aid ${_aids})
      file(STRINGS ${_aid} _hits REGEX "${_name}")
      if(_hits)
        file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_aid})
        list(APPEND _uses "#include \"${_rel}\"")
      endif()
    endforeach()
    foreach(_src ${_sources})
      if(NOT IS_ABSOLUTE "${_src}")
        set(_src ${_dir}/${_src})
      endif()
      if(NOT _src MATCHES "\\.(c|cpp)$" OR NOT EXISTS ${_src})
        continue()
      endif()
      foreach(_use ${_uses})
        file(STRINGS ${_src} _hits REGEX "${_use}")
        if(_hits)
          set_property(SOURCE ${_src} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${_def}")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

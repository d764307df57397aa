# GoogleTest, built for MinGW from Debian's googletest sources, and tests run under Wine.
set(TESSARINE_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TESSARINE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Every test executable runs through the Wine wrapper; the wrapper knows this build's prefix.
set(TESSARINE_WINE_DIR "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix and display state of this build")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine/wine-run.sh;--state;${TESSARINE_WINE_DIR}")

include(GoogleTest)

# tessarine_add_tests(NAME SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable; each test case becomes a ctest test run in its own Wine process.
function(tessarine_add_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support gmock gtest)
  target_link_options(${name} PRIVATE -municode)
  set(_props "")
  if(T_LABELS)
    set(_props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${_props})
endfunction()

# tessarine_library(NAME [LIBS ...] [TEST_LIBS ...] [TEST_LABELS ...] [EXCLUDE file ...] [EXCLUDE_TESTS file ...]
#                   [TEST_RESOURCE_LOCK lock] [TEST_LOCKED_TESTS filter] [TEST_TIMEOUT seconds])
# A static library of every .cpp/.c file of the calling folder; the folder's *_test.cpp files form one
# GoogleTest executable NAME_tests. New files are picked up at the next build without editing CMake files.
# EXCLUDE_TESTS leaves test files out of NAME_tests (for an executable of their own, see tessarine_add_tests);
# TEST_RESOURCE_LOCK, TEST_LOCKED_TESTS and TEST_TIMEOUT are tessarine_add_tests' RESOURCE_LOCK, LOCKED_TESTS and
# TIMEOUT.
function(tessarine_library name)
  cmake_parse_arguments(L "" "TEST_RESOURCE_LOCK;TEST_LOCKED_TESTS;TEST_TIMEOUT"
    "LIBS;TEST_LIBS;TEST_LABELS;EXCLUDE;EXCLUDE_TESTS" ${ARGN})
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB _srcs CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.c)
  file(GLOB _tests CONFIGURE_DEPENDS ${_dir}/*_test.cpp ${_dir}/*_tests.cpp)
  if(_tests)
    list(REMOVE_ITEM _srcs ${_tests})
  endif()
  foreach(_x ${L_EXCLUDE_TESTS})
    list(REMOVE_ITEM _tests ${_dir}/${_x})
  endforeach()
  foreach(_x ${L_EXCLUDE})
    list(REMOVE_ITEM _srcs ${_dir}/${_x})
  endforeach()
  if(NOT _srcs)
    # A layer whose first files are still to come.
    set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_stub} "")
    set(_srcs ${_stub})
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  if(_tests)
    tessarine_add_tests(${name}_tests SOURCES ${_tests} LIBS ${name} ${L_TEST_LIBS} LABELS ${L_TEST_LABELS}
      RESOURCE_LOCK ${L_TEST_RESOURCE_LOCK} LOCKED_TESTS ${L_TEST_LOCKED_TESTS} TIMEOUT ${L_TEST_TIMEOUT})
  endif()
endfunction()

# Links the dependency targets that exist (tools/deps/build-deps.sh may not have built them all yet).
function(tessarine_link_deps target)
  foreach(_t ${ARGN})
    if(TARGET ${_t})
      target_link_libraries(${target} PUBLIC ${_t})
    endif()
  endforeach()
endfunction()

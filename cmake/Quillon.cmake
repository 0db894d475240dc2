# quillon_module(<target> [DEPS <libs...>] [TEST_DEPS <libs...>] [RECURSE])
#
# One library per folder: every .cpp in the folder (or below it with RECURSE)
# except *_test.cpp, *_fuzz.cpp and *_bench.cpp goes into a static library;
# every *_test.cpp goes into one test executable <target>_test whose tests
# CTest discovers.
function(quillon_module name)
  cmake_parse_arguments(QM "RECURSE" "" "DEPS;TEST_DEPS" ${ARGN})
  if(QM_RECURSE)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(srcs)
  set(tests)
  foreach(f IN LISTS all)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    elseif(f MATCHES "_(fuzz|bench)\\.cpp$")
    else()
      list(APPEND srcs ${f})
    endif()
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${QM_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${QM_DEPS})
  endif()
  if(QUILLON_TESTS AND tests)
    add_executable(${name}_test ${tests} $<TARGET_OBJECTS:quillon_test_environment>)
    target_link_libraries(${name}_test PRIVATE ${name} ${QM_TEST_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name}_test PRIVATE
      QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      QUILLON_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, in name order.
function(quillon_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child IN LISTS children)
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# quillon_unoptimised_tests(<dir>): every test program (an executable named
# *_test) below <dir> compiles its own sources without optimisation. A test
# program is compiled for one run, and optimising the expanded test macros
# cost more than all the rest of the build; the code under test, in the
# libraries, keeps the build type's flags.
function(quillon_unoptimised_tests dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "_test$")
      target_compile_options(${target} PRIVATE -O0)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillon_unoptimised_tests(${subdir})
  endforeach()
endfunction()

# quillon_optimised_libraries(<dir> <flag>): every library below <dir>
# compiles with <flag> after the build's own.
function(quillon_optimised_libraries dir flag)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      target_compile_options(${target} PRIVATE ${flag})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillon_optimised_libraries(${subdir} ${flag})
  endforeach()
endfunction()

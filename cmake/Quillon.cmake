# The fuzz build (-DQUILLON_FUZZ=ON, clang): every target is compiled for
# libFuzzer's coverage feedback, so that the libraries under a target are
# instrumented and the precompiled headers they share carry the same flags,
# and under AddressSanitizer and UBSan unless QUILLON_SANITIZE names others.
# The build type's optimisation stays: a fuzzer's speed is its reach.
if(QUILLON_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "libFuzzer targets need clang (CXX=clang++)")
  endif()
  if(NOT QUILLON_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                        -fsanitize-address-use-after-return=never)
    add_link_options(-fsanitize=address,undefined)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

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
# libraries, keeps the build type's flags. Each also links the test
# environment, so none writes into the user's own folders (Qt's QML disk
# cache goes to the XDG cache folder).
#
# The test programs' own sources leave out UBSan's checks (AddressSanitizer
# stays): the checks cost a third of an unoptimised test source's compile,
# and they are for the code under test, in the libraries, which keeps them.
if(QUILLON_SANITIZE MATCHES "undefined")
  set(QUILLON_TEST_SANITIZE_OPTIONS -fno-sanitize=undefined)
endif()
function(quillon_unoptimised_tests dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "_test$")
      target_compile_options(${target} PRIVATE -O0 ${QUILLON_TEST_SANITIZE_OPTIONS})
      get_target_property(sources ${target} SOURCES)
      if(TARGET quillon_test_environment AND NOT sources MATCHES "TARGET_OBJECTS:quillon_test_environment")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:quillon_test_environment>)
      endif()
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

# _quillon_links_qt(<target> <out> <seen>): whether <target> links Qt,
# directly or through the libraries it links.
function(_quillon_links_qt target out seen)
  set(found FALSE)
  set(visited ${${seen}} ${target})
  get_target_property(type ${target} TYPE)
  set(libs)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    if(type STREQUAL "INTERFACE_LIBRARY" AND property STREQUAL "LINK_LIBRARIES")
      continue()
    endif()
    get_target_property(more ${target} ${property})
    if(more)
      list(APPEND libs ${more})
    endif()
  endforeach()
  foreach(lib IN LISTS libs)
    # $<LINK_ONLY:x> and $<LINK_LIBRARY:FEATURE,x> name a target too.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.*)>$" "\\1" lib "${lib}")
    if(lib MATCHES "^Qt6::")
      set(found TRUE)
      break()
    endif()
    if(TARGET ${lib} AND NOT lib IN_LIST visited)
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        _quillon_links_qt(${lib} lib_qt visited)
        if(lib_qt)
          set(found TRUE)
          break()
        endif()
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
  set(${seen} ${visited} PARENT_SCOPE)
endfunction()

# The headers most sources include, directly or through ours: JSON, the
# standard library and, where Qt is linked, QtCore.
set(QUILLON_PCH_HEADERS <nlohmann/json.hpp> <algorithm> <atomic> <chrono>
    <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
    <sstream> <string> <thread> <vector>)
set(QUILLON_PCH_QT_HEADERS <QByteArray> <QObject> <QPointer> <QString> <QTimer>
    <QUrl> <QVariant>)

# _quillon_precompile(<target> <uses_qt> <headers...>): C++ sources of
# <target> precompile <headers>, and QtCore's where <uses_qt>.
function(_quillon_precompile target uses_qt)
  set(headers ${ARGN})
  if(uses_qt)
    list(APPEND headers ${QUILLON_PCH_QT_HEADERS})
  endif()
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# quillon_library_precompiled_headers(<dir>): under clang, every library below
# <dir> with at least six C++ sources uses a precompiled header of the common
# headers; parsing them was most of an unoptimised compile. Libraries whose
# flags a header must match (Qt or not, position-independent or not, the
# media libraries' optimisation) share one, built by a target of its own,
# instead of each building the same header again.
function(quillon_library_precompiled_headers dir)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$" OR target MATCHES "^quillon_(test|library)_pch")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 6)
      continue()
    endif()
    set(seen)
    _quillon_links_qt(${target} uses_qt seen)
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    # Qt's libraries ask for position-independent code.
    if(uses_qt OR pic OR type STREQUAL "SHARED_LIBRARY")
      set(pic ON)
    else()
      set(pic OFF)
    endif()
    set(pch quillon_library_pch)
    if(uses_qt)
      string(APPEND pch _qt)
    endif()
    if(pic)
      string(APPEND pch _pic)
    endif()
    if(options MATCHES "(^|;)-O1(;|$)")
      string(APPEND pch _o1)
    endif()
    if(NOT TARGET ${pch})
      add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/tests/environment/precompiled.cpp)
      set_target_properties(${pch} PROPERTIES POSITION_INDEPENDENT_CODE ${pic})
      if(pch MATCHES "_o1$")
        target_compile_options(${pch} PRIVATE -O1)
      endif()
      if(uses_qt)
        # Qt's imported targets belong to the folders that looked for Qt.
        find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
        target_link_libraries(${pch} PRIVATE Qt6::Core)
      endif()
      _quillon_precompile(${pch} ${uses_qt} ${QUILLON_PCH_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillon_library_precompiled_headers(${subdir})
  endforeach()
endfunction()

# quillon_test_precompiled_headers(<dir>): under clang, every test program
# below <dir> reuses one precompiled header of the test framework, JSON and
# the standard library (a second one adds QtCore for programs that use Qt).
# Parsing those headers and instantiating their templates was most of the
# time of an unoptimised test source. One header per group serves every
# program, so their flags are made to agree: position-independent code
# everywhere, and no definitions beyond the ones every program has.
function(quillon_test_precompiled_headers dir)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT QUILLON_TESTS)
    return()
  endif()
  if(NOT TARGET quillon_test_pch)
    set(headers <gtest/gtest.h> ${QUILLON_PCH_HEADERS})
    find_package(Qt6 6.4 COMPONENTS Core)
    foreach(variant IN ITEMS plain qt)
      set(pch quillon_test_pch)
      if(variant STREQUAL "qt")
        set(pch quillon_test_pch_qt)
        if(NOT TARGET Qt6::Core)
          continue()
        endif()
      endif()
      add_library(${pch} OBJECT ${PROJECT_SOURCE_DIR}/tests/environment/precompiled.cpp)
      target_link_libraries(${pch} PRIVATE GTest::gtest)
      target_compile_options(${pch} PRIVATE -O0 -fPIC ${QUILLON_TEST_SANITIZE_OPTIONS})
      set(uses_qt FALSE)
      if(variant STREQUAL "qt")
        target_link_libraries(${pch} PRIVATE Qt6::Core)
        set(uses_qt TRUE)
      endif()
      _quillon_precompile(${pch} ${uses_qt} ${headers})
    endforeach()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "_test$")
      set(pch quillon_test_pch)
      if(TARGET quillon_test_pch_qt)
        set(seen)
        _quillon_links_qt(${target} uses_qt seen)
        if(uses_qt)
          set(pch quillon_test_pch_qt)
        endif()
      endif()
      target_compile_options(${target} PRIVATE -fPIC)
      target_precompile_headers(${target} REUSE_FROM ${pch})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillon_test_precompiled_headers(${subdir})
  endforeach()
endfunction()

# quillon_counts_allocations(<target>): <target> links the allocation
# counter, which replaces the global operator new. ThreadSanitizer's static
# runtime defines the same operators in the member it is linked for; the
# counter's, linked first, are the ones used.
function(quillon_counts_allocations target)
  if(QUILLON_SANITIZE MATCHES "thread")
    target_link_options(${target} PRIVATE -Wl,--allow-multiple-definition)
  endif()
endfunction()

# quillon_unity_apart(<dir> <files...>): sources (paths from the top of the
# tree, as cmake/unity_apart.txt lists them) that compile as their own translation unit in a unity build, since
# a file-local name of theirs is also a file-local name of another source
# of their target.
function(quillon_unity_apart dir)
  set(apart ${ARGN})
  list(TRANSFORM apart PREPEND "${PROJECT_SOURCE_DIR}/")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      if(path IN_LIST apart)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillon_unity_apart(${subdir} ${ARGN})
  endforeach()
endfunction()

# quillon_bytecode_qml(<dir>): every QML module below <dir> is compiled to
# byte code only, without the C++ that qmlcachegen otherwise writes for each
# binding and function. Used for the sanitizer builds: that C++, compiled
# with the sanitizers, took five times as long as the byte code's, and the
# optimised build still runs (and tests) the C++.
function(quillon_bytecode_qml dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(uri ${target} QT_QML_MODULE_URI)
    if(uri)
      set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillon_bytecode_qml(${subdir})
  endforeach()
endfunction()

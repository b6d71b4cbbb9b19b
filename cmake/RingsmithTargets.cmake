# Helpers shared by every folder of the tree.

# ringsmith_add_library(NAME [SHARED|STATIC] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# The repository root is the include root: sources include "platform/com/hresult.h".
function(ringsmith_add_library name)
  cmake_parse_arguments(L "SHARED;STATIC" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(kind SHARED)
  if(L_STATIC)
    set(kind STATIC)
  endif()
  add_library(${name} ${kind} ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  if(kind STREQUAL "SHARED")
    # A shared library's calls into itself (and the function addresses in its own virtual tables)
    # are bound when it is linked, not looked up by name in every process that loads it. Nothing
    # of ours replaces a function of these libraries by defining one of the same name; their data
    # stays bound at run time as before, so one copy of each variable is still all a process has.
    target_link_options(${name} PRIVATE "LINKER:-Bsymbolic-functions")
  endif()
endfunction()

# ringsmith_add_test(NAME SOURCES ... [LIBS ...])
# One GoogleTest program; every test in it becomes a CTest test. Tests never touch the
# user's own configuration: the registry and profile folders point into the build tree.
function(ringsmith_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(sandbox ${PROJECT_BINARY_DIR}/test-home)
  # One variable: a list here would reach only its first entry through the test discovery. The
  # test programs' main sets the registry, settings, data and display (and the ThreadSanitizer
  # options) from it.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "RINGSMITH_TEST_HOME=${sandbox}")
endfunction()

# ringsmith_add_benchmark(NAME SOURCES ... [LIBS ...])
function(ringsmith_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# ringsmith_add_subdirectories(dir ...): adds those of the named folders that exist yet, in the
# order given (lower layers first), so that a layer can grow one folder at a time.
macro(ringsmith_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# ringsmith_add_header_checks(NAME FOLDER dir PREFIX include/prefix LIBS ...): an object library
# with one source per header of dir that includes only that header (as "prefix/name.h"), so that
# every header keeps compiling on its own with just the named libraries.
function(ringsmith_add_header_checks name)
  cmake_parse_arguments(H "" "FOLDER;PREFIX" "LIBS" ${ARGN})
  file(GLOB headers RELATIVE ${H_FOLDER} CONFIGURE_DEPENDS ${H_FOLDER}/*.h)
  set(checks)
  foreach(header ${headers})
    string(REPLACE ".h" "_check.cpp" check ${header})
    set(check ${CMAKE_CURRENT_BINARY_DIR}/${name}/${check})
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${H_PREFIX}/${header}\"\n")
    list(APPEND checks ${check})
  endforeach()
  add_library(${name} OBJECT ${checks})
  target_link_libraries(${name} PRIVATE ${H_LIBS})
endfunction()

# ringsmith_fuzzer_options(TARGET [LIBRARY]): the sanitizers of a libFuzzer target, or with
# LIBRARY of a library built for the targets (coverage without libFuzzer's main). A finding of
# the undefined-behaviour checks stops the run as a crash does, so that libFuzzer keeps the
# input that caused it; by default those checks print their report and let the input pass.
# The frames of functions are not prepared for the detection of stack use after return, which
# this sanitizer runtime leaves off unless asked: the preparation cost every call with a local
# array a check, for nothing.
function(ringsmith_fuzzer_options target)
  cmake_parse_arguments(F "LIBRARY" "" "" ${ARGN})
  set(fuzzer fuzzer)
  if(F_LIBRARY)
    set(fuzzer fuzzer-no-link)
  endif()
  target_compile_options(${target} PRIVATE -fsanitize=${fuzzer},address,undefined
    -fno-sanitize-recover=all -fsanitize-address-use-after-return=never)
  if(NOT F_LIBRARY)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined
      -fno-sanitize-recover=all)
  endif()
endfunction()

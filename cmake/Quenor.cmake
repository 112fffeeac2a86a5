# Build conventions shared by every component.

add_library(quenor_warnings INTERFACE)
target_compile_options(quenor_warnings INTERFACE -Wall -Wextra $<$<BOOL:${QUENOR_WERROR}>:-Werror>)

if(WIN32)
  # Static runtime and a 1 MiB stack reserve for every Windows executable.
  add_link_options(-static -Wl,--stack,1048576)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
  # Every executable is shipped and run without its debug information and its symbol table, which
  # would make it a hundred times larger and cost every start (the loader reads neither); both go
  # to NAME.exe.debug beside it, where a debugger finds them through the link the program keeps.
  list(APPEND CMAKE_CXX_LINK_EXECUTABLE
       "${QUENOR_OBJCOPY} --only-keep-debug <TARGET> <TARGET>.debug"
       "${QUENOR_OBJCOPY} --strip-all --add-gnu-debuglink=<TARGET>.debug <TARGET>")
endif()

if(QUENOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Header-only host libraries. A mingw build must not see /usr/include (glibc headers would shadow
# the Windows ones), so they are reached through a build-tree folder of links.
set(QUENOR_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${QUENOR_HOST_INCLUDE})

# quenor_host_header_library(NAME HEADER PACKAGE): the folder of /usr/include/HEADER linked into
# the host-include folder; a configuration without HEADER stops here, naming what to install.
function(quenor_host_header_library name header package)
  string(REGEX REPLACE "/.*" "" dir "${header}")
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "${name} is missing: /usr/include/${header} not found. "
                        "Install the Debian package ${package} (scripts/setup installs everything).")
  endif()
  if(NOT EXISTS ${QUENOR_HOST_INCLUDE}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${QUENOR_HOST_INCLUDE}/${dir} SYMBOLIC)
  endif()
endfunction()
quenor_host_header_library(CLI11 CLI/CLI.hpp libcli11-dev)
quenor_host_header_library(toml++ toml++/toml.h libtomlplusplus-dev)
quenor_host_header_library(tl-expected tl/expected.hpp libexpected-dev)
add_library(quenor_host_headers INTERFACE)
target_include_directories(quenor_host_headers SYSTEM INTERFACE ${QUENOR_HOST_INCLUDE})
add_library(quenor::host_headers ALIAS quenor_host_headers)

# The version of the project() line, written nowhere else, for the programs that print it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/version-include/quenor/version.hpp @ONLY CONTENT [[
#pragma once

#include <string_view>

namespace quenor {

inline constexpr std::string_view VERSION = "@PROJECT_VERSION@";

} // namespace quenor
]])
add_library(quenor_version INTERFACE)
target_include_directories(quenor_version INTERFACE ${CMAKE_BINARY_DIR}/version-include)
add_library(quenor::version ALIAS quenor_version)

# GoogleTest: the host's package natively, built from source for mingw.
if(WIN32)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

if(QUENOR_BENCH)
  find_package(benchmark REQUIRED)
endif()

# quenor_crate(NAME [DEPS target...] [PRIVATE_DEPS target...])
# A component: include/ is public, src/*.cpp is portable, src/win/*.cpp is built for Windows and
# src/posix/*.cpp for the native builds. Defines quenor_NAME and the alias quenor::NAME.
function(quenor_crate name)
  cmake_parse_arguments(arg "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(WIN32)
    file(GLOB platform CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/win/*.cpp)
  else()
    file(GLOB platform CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/posix/*.cpp)
  endif()
  if(NOT sources AND NOT platform)
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(quenor_${name} STATIC ${sources} ${platform})
  add_library(quenor::${name} ALIAS quenor_${name})
  target_include_directories(quenor_${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(quenor_${name} PUBLIC ${arg_DEPS} PRIVATE quenor_warnings ${arg_PRIVATE_DEPS})
  if(QUENOR_FUZZ)
    # Coverage feedback from the components, so the fuzzers are guided by the code they test.
    target_compile_options(quenor_${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# quenor_crate_tests(NAME [DEPS target...])
# tests/*.cpp run everywhere, tests/win/*.cpp only in the Windows build (under Wine) and
# tests/posix/*.cpp only natively. One GoogleTest program per component: NAME_tests.
function(quenor_crate_tests name)
  cmake_parse_arguments(arg "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(WIN32)
    file(GLOB platform CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/win/*.cpp)
  else()
    file(GLOB platform CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/posix/*.cpp)
  endif()
  if(NOT sources AND NOT platform)
    return()
  endif()
  add_executable(${name}_tests ${sources} ${platform})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name}_tests PRIVATE quenor::${name} ${arg_DEPS} GTest::gtest_main GTest::gmock quenor_warnings)
  add_test(NAME ${name}_tests COMMAND ${name}_tests)
  set_tests_properties(${name}_tests PROPERTIES ENVIRONMENT "QUENOR_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
endfunction()

# quenor_windows_program(TARGET): a Windows console program whose entry point is wmain.
function(quenor_windows_program target)
  target_link_options(${target} PRIVATE -municode)
endfunction()

# quenor_fuzzer(NAME SOURCES... LIBS... [CORPUS dir]): a libFuzzer target, built with QUENOR_FUZZ
# under Clang. Its seed corpus (by default fuzz/corpus/NAME) is run once as a test; scripts/fuzz
# finds the target through fuzz/NAME.target in the build tree and fuzzes it for a bounded time.
function(quenor_fuzzer name)
  cmake_parse_arguments(arg "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT QUENOR_FUZZ)
    return()
  endif()
  if(NOT arg_CORPUS)
    set(arg_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${arg_LIBS} quenor_warnings)
  if(EXISTS ${arg_CORPUS})
    add_test(NAME ${name}_seeds COMMAND ${name} -runs=0 ${arg_CORPUS})
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/${name}.target
         CONTENT "$<TARGET_FILE:${name}>\n${arg_CORPUS}\n")
  endif()
endfunction()

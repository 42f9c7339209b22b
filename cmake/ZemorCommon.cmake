# Shared compile settings: every target links zemor_common_cfg.
add_library(zemor_common_cfg INTERFACE)
target_compile_options(zemor_common_cfg INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wimplicit-fallthrough)
if(ZEMOR_WERROR)
  target_compile_options(zemor_common_cfg INTERFACE -Werror)
endif()
target_compile_definitions(zemor_common_cfg INTERFACE
  QT_NO_KEYWORDS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  ZEMOR_BUILD_NUMBER=${PROJECT_VERSION_PATCH}
  ZEMOR_VERSION="${PROJECT_VERSION}")
target_include_directories(zemor_common_cfg INTERFACE ${PROJECT_SOURCE_DIR})

# A program records only the shared libraries it calls: the windowless runners do not load Qt Gui
# just because the composition root's library also serves the desktop program. Every library
# loaded costs resident memory and start-up time.
add_link_options(-Wl,--as-needed)

if(ZEMOR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZEMOR_SANITIZE STREQUAL "fuzzer")
  # libFuzzer builds (Clang): everything carries the fuzzer's coverage instrumentation, so the
  # libraries a fuzz target links are explored as well as the target itself.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZEMOR_SANITIZE=fuzzer needs Clang")
  endif()
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZEMOR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZEMOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown ZEMOR_SANITIZE value '${ZEMOR_SANITIZE}'")
endif()

# zemor_add_test(<target> LABEL unit|integration SOURCES ... LIBS ... [ENV k=v ...] [TIMEOUT s]
#                [RUN_SERIAL])
# Builds one GoogleTest binary and registers its cases with CTest. RUN_SERIAL keeps its cases
# from running beside any other test.
function(zemor_add_test target)
  cmake_parse_arguments(ARG "RUN_SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ZEMOR_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE zemor_common_cfg GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  set(env
    "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime"
    "SDL_AUDIODRIVER=dummy"
    "QT_QPA_PLATFORM=offscreen"
    "GIO_USE_PROXY_RESOLVER=dummy"
    "ZEMOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "ZEMOR_BINARY_DIR=${CMAKE_BINARY_DIR}"
    ${ARG_ENV})
  set(serial)
  if(ARG_RUN_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  # The environment goes through the test launcher: gtest_discover_tests flattens a list-valued
  # ENVIRONMENT property, which would keep only its first entry.
  find_program(ZEMOR_ENV_PROGRAM env REQUIRED)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${ZEMOR_ENV_PROGRAM} ${env})
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${serial} LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# The tests' XDG_RUNTIME_DIR (above) must exist and be private (0700), as Qt and the IPC code
# expect.
if(ZEMOR_BUILD_TESTS)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-runtime)
  file(CHMOD ${CMAKE_BINARY_DIR}/test-runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()

# zemor_add_fuzzer(<target> SOURCES ... [LIBS ...])
# A libFuzzer target (Clang only; elsewhere nothing). Its seed corpus lives in the source tree as
# <folder>/fuzz/corpus/<target>/; scripts/fuzz.sh builds and runs the targets of the fuzz preset.
function(zemor_add_fuzzer target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZEMOR_BUILD_TESTS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE zemor_common_cfg ${ARG_LIBS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endfunction()

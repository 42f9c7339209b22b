# The INI store. Included by base/CMakeLists.txt.
add_library(zemor_ini STATIC ini_file.cc)
target_link_libraries(zemor_ini PUBLIC zemor_common_cfg)

# The unit test also drives the fuzz entry point over fixed seeds and deterministic mutations,
# so GCC builds exercise it too.
zemor_add_test(ini_file_unittest LABEL unit
  SOURCES ini_file_unittest.cc ini_file_fuzzer.cc
  LIBS zemor_ini)

# The store is compiled into the fuzzer so that its code is instrumented in any Clang build.
zemor_add_fuzzer(ini_file_fuzzer SOURCES ini_file_fuzzer.cc ini_file.cc)

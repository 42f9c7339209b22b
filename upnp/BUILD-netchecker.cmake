# The network checker: a small library of its own (included from upnp/CMakeLists.txt).
add_library(zemor_upnp_net_checker STATIC upnp_net_checker.cc)
target_link_libraries(zemor_upnp_net_checker PUBLIC zemor_common_cfg zemor_base)

zemor_add_test(upnp_net_checker_unittests LABEL unit
  SOURCES upnp_net_checker_unittest.cc
  LIBS zemor_upnp_net_checker)

# The main-client link: the two channel endpoints and UPnPServiceManager (included from
# upnp/CMakeLists.txt). Its tests run against the main-client stand-in in tests/ipc/.
add_library(zemor_upnp_link STATIC
  upnp_process_service_host.cc
  upnp_process_service_host.h
  upnp_service_manager.cc
  upnp_service_manager.h
  upnp_zemor_process_service.cc
  upnp_zemor_process_service.h
)
target_link_libraries(zemor_upnp_link PUBLIC zemor_common_cfg zemor_base zemor_ipc zemor_upnp)

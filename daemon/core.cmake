# Wardsvcd: start-up, run loop and command router (daemon_core), and the
# program itself, installed into the install root beside its update.ini.
add_library(daemon_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LogFolder.cc
  ${CMAKE_CURRENT_LIST_DIR}/SVCDRouter.cc
  ${CMAKE_CURRENT_LIST_DIR}/Wardsvcd.cc
  ${CMAKE_CURRENT_LIST_DIR}/WebRequestLog.cc
)
vorn_face(daemon_core PUBLIC Wardsvcd.h SVCDRouter.h WebRequestLog.h PRIVATE LogFolder.h)
target_link_libraries(daemon_core PUBLIC daemon_interfaces web_service daemon_util ipc xlog common toolkit Threads::Threads)

add_executable(Wardsvcd ${CMAKE_CURRENT_LIST_DIR}/main.cc)
target_link_libraries(Wardsvcd PRIVATE daemon_core daemon_update)
install(TARGETS Wardsvcd RUNTIME DESTINATION "${VORN_INSTALL_ROOT}")

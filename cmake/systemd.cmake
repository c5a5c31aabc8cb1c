# The notify protocol of systemd through libsystemd (Debian's
# libsystemd-dev). Without it the program builds all the same; only the
# readiness and stop reports of the service mode are left out.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(QAVO_LIBSYSTEMD QUIET IMPORTED_TARGET libsystemd)
endif()
if(QAVO_LIBSYSTEMD_FOUND)
  target_compile_definitions(qavo_core PRIVATE QAVO_HAVE_LIBSYSTEMD)
  target_link_libraries(qavo_core PUBLIC PkgConfig::QAVO_LIBSYSTEMD)
else()
  message(STATUS "libsystemd not found: the service mode will not report to systemd")
endif()

# The Debian package (`cpack -G DEB` in the build folder): the program, the
# service units (not enabled: installing the package starts nothing), the
# service's system user (sysusers.d), the man page qavo(8) and, when the
# desktop front end is built, its menu entry, icon and help page.
include(GNUInstallDirs)

# cpack packs what the build made and builds nothing itself: a package made
# while the tests run must not relink the binaries under them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

install(TARGETS qavo RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/qavo.service ${CMAKE_SOURCE_DIR}/packaging/qavo@.service
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/qavo.sysusers DESTINATION lib/sysusers.d RENAME qavo.conf)

# Debian keeps man pages compressed.
set(QAVO_MAN_PAGE ${CMAKE_BINARY_DIR}/qavo.8.gz)
add_custom_command(OUTPUT ${QAVO_MAN_PAGE}
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/qavo.8 > ${QAVO_MAN_PAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/qavo.8 VERBATIM)
add_custom_target(qavo_man_page ALL DEPENDS ${QAVO_MAN_PAGE})
install(FILES ${QAVO_MAN_PAGE} DESTINATION share/man/man8)

# With the desktop front end: its menu entry, the icon and the help page
# (the help item looks beside the program, then in share/doc/qavo).
if(TARGET qavo_gui)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/qavo.desktop DESTINATION share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/qavo.svg DESTINATION share/icons/hicolor/scalable/apps)
  foreach(size 16 32 48 64 128)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/qavo-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME qavo.png)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/help/qavo-help.html DESTINATION share/doc/qavo)
endif()

set(CPACK_PACKAGE_NAME qavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Qavo <dev@qavo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-hosted web-mail gateway for a small office")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

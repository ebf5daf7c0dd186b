# The Debian package: the three programs in /opt/dumpero (the program keeps set.dat
# beside itself, so it gets a folder of its own), the systemd units (installed, not
# enabled), the man page. Build it with `cpack -G DEB` in the build folder.
install(TARGETS dumpero dumpero-setconf dumpero-extract RUNTIME DESTINATION opt/dumpero)
install(FILES packaging/dumpero.service packaging/dumpero.timer DESTINATION lib/systemd/system)

set(_man_gz ${PROJECT_BINARY_DIR}/man/dumpero.1.gz)
add_custom_command(OUTPUT ${_man_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/dumpero.1 > ${_man_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/dumpero.1
  VERBATIM)
add_custom_target(dumpero_man ALL DEPENDS ${_man_gz})
install(FILES ${_man_gz} DESTINATION usr/share/man/man1)
# The companions are described on the same page.
foreach(_page dumpero-setconf dumpero-extract)
  file(WRITE ${PROJECT_BINARY_DIR}/man/${_page}.1 ".so man1/dumpero.1\n")
  install(FILES ${PROJECT_BINARY_DIR}/man/${_page}.1 DESTINATION usr/share/man/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dumpero)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_CONTACT "Dumpero maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password-protected, time-stamped MySQL/MariaDB backups")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "password-protected, time-stamped MySQL/MariaDB backups\n Dumpero dumps one database with the dump client into a private work folder,\n packs it into an encrypted zip archive named after the time of the run,\n checks the archive and can keep only the newest ones. It runs from a small\n window or unattended from the included systemd timer (disabled until enabled).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries (Qt 6, libzip, zlib) are found by dpkg-shlibdeps; the dump client
# is a program, not a library, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mariadb-client | default-mysql-client")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

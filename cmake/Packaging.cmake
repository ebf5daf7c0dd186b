# The Debian package: the three programs in /opt/dumpero (without --home the program
# keeps set.dat beside itself, so it gets a folder of its own), the systemd units
# (installed, not enabled: dumpero.service for one database, the dumpero@.service
# template for one instance folder per database under /var/lib/dumpero, run as the
# system user dumpero that postinst creates), the man page, README and copyright.
# Build it with `cpack -G DEB` in the build folder.
install(TARGETS dumpero dumpero-setconf dumpero-extract RUNTIME DESTINATION opt/dumpero)
install(FILES packaging/dumpero.service packaging/dumpero.timer
              packaging/dumpero@.service packaging/dumpero@.timer
              packaging/dumpero-failure@.service
        DESTINATION lib/systemd/system)
# The notify command that mails a run's outcome, and the rotation of the cron log.
install(PROGRAMS packaging/dumpero-mail DESTINATION opt/dumpero)
install(FILES packaging/logrotate DESTINATION etc/logrotate.d RENAME dumpero)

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

# Debian compresses documents larger than 4 kB; the copyright file stays plain.
set(_readme_gz ${PROJECT_BINARY_DIR}/doc/README.md.gz)
add_custom_command(OUTPUT ${_readme_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/README.md > ${_readme_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md
  VERBATIM)
add_custom_target(dumpero_doc ALL DEPENDS ${_readme_gz})
install(FILES ${_readme_gz} packaging/copyright DESTINATION usr/share/doc/dumpero)

# Everything installed above, for a build of the package alone (scripts/package builds
# this, not the whole tree): a file added to the package adds its target here.
add_custom_target(dumpero_package)
add_dependencies(dumpero_package dumpero dumpero-setconf dumpero-extract dumpero_man dumpero_doc)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dumpero)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_CONTACT "Dumpero maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password-protected, time-stamped MySQL/MariaDB backups")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Dumpero streams the dump client's output through a pipe straight into a zip\narchive named after the moment the dump starts, deflated on every core, its\ndump entry encrypted with a password of its own; the plain dump never touches\na disk. Every archive is read back and checked, and only the newest ones can be\nkept. It runs from a small window or unattended from systemd timers (installed\ndisabled): one for a single database, or a template with one instance folder\nper database under /var/lib/dumpero, run as the system user dumpero.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries (Qt 6, libzip, zlib) are found by dpkg-shlibdeps; the dump client
# is a program, not a library, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser: postinst creates the system user dumpero; awk: dumpero-mail encodes its
# Subject with it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mariadb-client | default-mysql-client, adduser, mawk | awk")
# dumpero-mail and dumpero-failure@.service hand their mail to sendmail; the off-site
# copy (setting remote) and dumpero-extract --remote run rclone.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-mta | mail-transport-agent, logrotate, rclone")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm ${PROJECT_SOURCE_DIR}/packaging/postrm
  ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

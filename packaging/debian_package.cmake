# The Debian package: `cpack -G DEB` in the build folder writes nvrdisk_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nvrdisk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "nvrdisk")
set(CPACK_PACKAGE_CONTACT "nvrdisk maintainers <nvrdisk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reads, copies and re-initialises disks of network video recorders")
set(CPACK_PACKAGE_DESCRIPTION "Reads hard disks taken out of network video recorders (NVR disks): the
command-line tool nvrdisk, the disk service halvex that serves the disks to
members of the group nvrdisk, the video check window vesquil, and the
libraries drelmo (disks), quarnel (recordings) and tolvern (client) with
their headers and pkg-config files.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies come from the programs' and libraries' needed libraries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# systemd starts the service and makes the group; without it the group comes from addgroup.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS systemd)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The unit's folder is absolute (/lib/systemd/system): install through DESTDIR.
set(CPACK_SET_DESTDIR ON)
# Debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)

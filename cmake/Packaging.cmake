# The Debian package, built by `make package` (cpack -G DEB) from what `cmake --install` puts in place.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mcs52)
set(CPACK_PACKAGE_VENDOR "The mcs52 developers")
# Whoever builds a package for others puts their own address here.
set(MCS52_MAINTAINER "The mcs52 developers <mcs52@localhost>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT "${MCS52_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial terminal, file sender and HEX converter for 8051 boards")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the programs' own links; the rounded face of the panels is loaded by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcanberra is opened at run time, so the shared-library scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-comfortaa, libcanberra0")
# The long description; CPack puts the summary in front and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "mcs52 talks to an MCS-52 (8051) single-board computer over an RS-232 line.
Its window is a line-oriented terminal: typed lines go to the board on
Enter, and what the board sends is shown in the same window.

It can send a file to the board byte for byte, such as a hex download
for the board's monitor, and it comes with obj2bin, a command-line
converter from Intel HEX to a binary image.")

# Debian's own files of a package: the change log, compressed without a time stamp.
set(mcs52_changelog ${CMAKE_BINARY_DIR}/packaging/doc/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${mcs52_changelog} @ONLY)
execute_process(COMMAND gzip -9 -n -f ${mcs52_changelog} COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${mcs52_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)

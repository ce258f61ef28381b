# The Debian package, built by `make package` (cpack -G DEB) from what `cmake --install` puts in place.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mcs52)
set(CPACK_PACKAGE_VENDOR "The mcs52 developers")
set(CPACK_PACKAGE_CONTACT "The mcs52 developers <mcs52@localhost>")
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
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-comfortaa")
# The long description; CPack puts the summary in front and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "mcs52 talks to an MCS-52 (8051) single-board computer over an RS-232 line.
Its window is a line-oriented terminal: typed lines go to the board on
Enter, and what the board sends is shown in the same window.

It can send a file to the board byte for byte, such as a hex download
for the board's monitor, and it comes with obj2bin, a command-line
converter from Intel HEX to a binary image.")

include(CPack)

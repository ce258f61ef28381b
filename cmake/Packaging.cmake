# SPDX-License-Identifier: MIT
# The Debian package, built by `make package` (cpack -G DEB) from what `cmake --install` puts in place.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mcs52)
set(CPACK_PACKAGE_VENDOR "The mcs52 developers")
# The maintainer is whoever builds the package for others: -DMCS52_MAINTAINER="Name <address>". Without it
# the name and address come from where Debian's own tools take them (DEBFULLNAME and DEBEMAIL or EMAIL),
# then from git's user.name and user.email; the last resort is an address lintian refuses.
function(mcs52_default_maintainer out)
    set(name "$ENV{DEBFULLNAME}")
    set(address "$ENV{DEBEMAIL}")
    if(address STREQUAL "")
        set(address "$ENV{EMAIL}")
    endif()
    set(origin "from DEBFULLNAME and DEBEMAIL")
    if(name STREQUAL "" OR address STREQUAL "")
        set(origin "from git config")
        execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} config user.name
                        OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} config user.email
                        OUTPUT_VARIABLE address OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(name STREQUAL "" OR address STREQUAL "")
        set(origin "a stand-in that lintian refuses: set MCS52_MAINTAINER")
        set(name "The mcs52 developers")
        set(address "mcs52@localhost")
    endif()
    set(${out} "${name} <${address}>" PARENT_SCOPE)
    set(${out}_origin "${origin}" PARENT_SCOPE)
endfunction()
if(NOT DEFINED CACHE{MCS52_MAINTAINER})
    mcs52_default_maintainer(maintainer)
    message(STATUS "Maintainer of the Debian package: ${maintainer} (${maintainer_origin})")
endif()
# Also gives a value from the command line its type.
set(MCS52_MAINTAINER "${maintainer}" CACHE STRING "Maintainer of the Debian package: Name <address>")
if(NOT MCS52_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "MCS52_MAINTAINER is \"${MCS52_MAINTAINER}\": it wants \"Name <address>\"")
endif()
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

# Debian's own files of a package: the change log, compressed without a time stamp. It is written when
# the package is made, so that it names the maintainer of that run: a packager may give another with
# `cpack -D CPACK_DEBIAN_PACKAGE_MAINTAINER="Name <address>"` without configuring again.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake)
install(CODE "
    if(NOT DEFINED MCS52_MAINTAINER)
        set(MCS52_MAINTAINER [[${MCS52_MAINTAINER}]])
    endif()
    set(MCS52_VERSION ${PROJECT_VERSION})
    set(docdir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    configure_file([[${PROJECT_SOURCE_DIR}/packaging/changelog.in]] \"\${docdir}/changelog\" @ONLY)
    execute_process(COMMAND [[${GZIP_PROGRAM}]] -9 -n -f \"\${docdir}/changelog\" COMMAND_ERROR_IS_FATAL ANY)
    message(STATUS \"Installing: \${docdir}/changelog.gz for \${MCS52_MAINTAINER}\")")

# The licence in Debian's machine-readable form, its text taken from LICENSE: the lines after the
# copyright line, each indented by one blank, an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE mcs52_license)
string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" mcs52_license_text "${mcs52_license}")
string(STRIP "${mcs52_license_text}" mcs52_license_text)
string(REPLACE "\n\n" "\n.\n" mcs52_license_text "${mcs52_license_text}")
string(REPLACE "\n" "\n " mcs52_license_text " ${mcs52_license_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What lintian is told to pass over, each with its reason; an override left unused is itself reported.
file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides mcs52_overrides)
if(TARGET obj2bin_tool)
    get_target_property(mcs52_obj2bin_link obj2bin_tool MCS52_LINK)
    if(mcs52_obj2bin_link STREQUAL "static")
        file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-static mcs52_overrides_static)
        string(APPEND mcs52_overrides "\n${mcs52_overrides_static}")
    endif()
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/lintian/mcs52 CONTENT "${mcs52_overrides}" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/lintian/mcs52 DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# Stripped as Debian's dh_strip does it: the compilers' version notes go with the symbols.
set(mcs52_programs $<TARGET_FILE_NAME:mcs52>)
if(TARGET obj2bin_tool)
    list(APPEND mcs52_programs $<TARGET_FILE_NAME:obj2bin_tool>)
endif()
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(program ${mcs52_programs})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()")

include(CPack)

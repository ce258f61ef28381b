# SPDX-License-Identifier: MIT
# Read by cpack after CPackConfig.cmake: the change log, written while cpack installs, names the same
# maintainer as the package's control file.
set(CPACK_CUSTOM_INSTALL_VARIABLES "MCS52_MAINTAINER=${CPACK_DEBIAN_PACKAGE_MAINTAINER}")

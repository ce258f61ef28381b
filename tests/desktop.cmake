# SPDX-License-Identifier: MIT
# The windows on the desktops users run: a dark theme, larger desktop fonts, a window made smaller
# than its layout.
mcs52_add_test(desktop SOURCES tst_desktop.cpp LIBS app)

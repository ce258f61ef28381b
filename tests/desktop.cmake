# The windows on the desktops users run: themes, and a window made smaller than its layout.
mcs52_add_test(desktop SOURCES tst_desktop.cpp LIBS app)

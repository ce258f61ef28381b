mcs52_add_test(browser SOURCES tst_browser.cpp LIBS controls)
mcs52_add_test(localfilesystem SOURCES tst_localfilesystem.cpp LIBS controls)

mcs52_add_test(browser SOURCES tst_browser.cpp LIBS controls)

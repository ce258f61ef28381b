mcs52_add_test(browser SOURCES tst_browser.cpp LIBS controls)
mcs52_add_test(localfilesystem CORE SOURCES tst_localfilesystem.cpp LIBS files)
mcs52_add_test(filesend SOURCES tst_filesend.cpp LIBS app)
mcs52_add_test(filesendpty SOURCES tst_filesendpty.cpp LIBS app LABELS pty)

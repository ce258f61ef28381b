mcs52_add_test(mainwindow SOURCES tst_mainwindow.cpp LIBS app)
mcs52_add_test(startup SOURCES tst_startup.cpp LIBS app)

# Every window and control as assistive technology meets it, through Qt's accessibility interfaces.
mcs52_add_test(accessibility SOURCES tst_accessibility.cpp LIBS app)

# SPDX-License-Identifier: MIT
mcs52_add_test(mainwindow SOURCES tst_mainwindow.cpp LIBS app)

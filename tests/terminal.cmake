mcs52_add_test(terminalrules SOURCES tst_terminalrules.cpp LIBS terminal)


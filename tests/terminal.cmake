mcs52_add_test(terminalrules SOURCES tst_terminalrules.cpp LIBS terminal)
mcs52_add_test(terminal SOURCES tst_terminal.cpp LIBS app)
mcs52_add_test(terminalpty SOURCES tst_terminalpty.cpp LIBS app LABELS pty)

# SPDX-License-Identifier: MIT
# The serial port layer: the port contract over the fake and the real port, the real port over a
# pseudo-terminal, COM numbers to devices, lock files that keep a line closed, and line faults as the
# main window meets them.
mcs52_add_test(portcontract SOURCES tst_portcontract.cpp LIBS serial LABELS serial)
mcs52_add_test(serialport SOURCES tst_serialport.cpp LIBS serial LABELS serial)
mcs52_add_test(portresolver SOURCES tst_portresolver.cpp LIBS serial LABELS serial)
mcs52_add_test(mainwindow_line SOURCES tst_mainwindow_line.cpp LIBS app LABELS serial)
mcs52_add_test(queueestimate CORE SOURCES tst_queueestimate.cpp LIBS serial LABELS serial)
mcs52_add_test(portmessages CORE SOURCES tst_portmessages.cpp LIBS serial LABELS serial)
mcs52_add_test(portlock SOURCES tst_portlock.cpp LIBS serial LABELS serial)

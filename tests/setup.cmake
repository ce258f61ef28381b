# SPDX-License-Identifier: MIT
# The set-up script against fakes of apt and dpkg: which packages it takes for present, what it runs,
# and how it waits for a lock that another process holds (10 s in one case, so about 25 s in all).
add_test(NAME setup_deps COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/setup/deps_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(setup_deps PROPERTIES LABELS setup TIMEOUT 120)

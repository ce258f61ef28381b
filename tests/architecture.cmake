# SPDX-License-Identifier: MIT
# The library graph of docs/architecture.md held to the one CMake builds: every library of the
# program's folders (the top folder's build settings and tests/ aside) with its direct links,
# written when the build is generated and compared with the page's table by a script.
function(mcs52_program_libraries directory result)
    set(found)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    if(NOT directory STREQUAL PROJECT_SOURCE_DIR)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "INTERFACE_LIBRARY")
                list(APPEND found ${target})
            endif()
        endforeach()
    endif()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        if(NOT subdirectory MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
            mcs52_program_libraries(${subdirectory} more)
            list(APPEND found ${more})
        endif()
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

mcs52_program_libraries(${PROJECT_SOURCE_DIR} mcs52_libraries)
list(JOIN mcs52_libraries " " mcs52_library_names)
set(mcs52_links "libraries: ${mcs52_library_names}\n")
foreach(library IN LISTS mcs52_libraries)
    get_target_property(type ${library} TYPE)
    # What the library links itself and what it hands on to whoever links it (an INTERFACE link
    # alone is a link too).
    if(type STREQUAL "INTERFACE_LIBRARY")
        string(APPEND mcs52_links "${library}: $<TARGET_PROPERTY:${library},INTERFACE_LINK_LIBRARIES>\n")
    else()
        string(APPEND mcs52_links "${library}: $<TARGET_PROPERTY:${library},LINK_LIBRARIES>;"
                                  "$<TARGET_PROPERTY:${library},INTERFACE_LINK_LIBRARIES>\n")
    endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/library_links.txt CONTENT "${mcs52_links}")

add_test(NAME architecture_links
         COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_SOURCE_DIR}/docs/architecture.md
                 -DBUILT=${CMAKE_CURRENT_BINARY_DIR}/library_links.txt -P ${CMAKE_CURRENT_SOURCE_DIR}/docs/LibraryLinks.cmake)

# SPDX-License-Identifier: GPL-3.0-or-later
# The LibreOffice module's version, which the programs and the module must agree on:
# made from the project's version and the text of every header whose shapes cross
# between them (libreoffice/Module.h and, following its includes, all of ours it
# reaches), so that a module built against other headers is refused when it is loaded.
# A change to one of them configures again.
function(quillmend_module_version out header)
    set(pending ${header})
    set(seen "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        file(STRINGS ${CMAKE_SOURCE_DIR}/${current} includes REGEX "^#include \"[^\"]+\"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
            if(EXISTS ${CMAKE_SOURCE_DIR}/${included})
                list(APPEND pending ${included})
            endif()
        endforeach()
    endwhile()
    list(SORT seen)
    set(text "${PROJECT_VERSION}\n")
    foreach(file IN LISTS seen)
        file(READ ${CMAKE_SOURCE_DIR}/${file} content)
        string(APPEND text "${file}\n${content}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${file})
    endforeach()
    string(SHA256 digest "${text}")
    # 28 bits of it above bit 28: never one of the small numbers earlier modules were given.
    string(SUBSTRING ${digest} 0 7 head)
    math(EXPR version "0x1${head}")
    set(${out} ${version} PARENT_SCOPE)
endfunction()

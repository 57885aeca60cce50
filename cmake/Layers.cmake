# SPDX-License-Identifier: GPL-3.0-or-later
# Every layer is one folder and one library. Its headers are included as
# "folder/Name.h" through an include root that holds only that folder, handed on
# to what links the layer; so a file sees the folders of its own layer and of the
# layers below it, and an include that runs upward does not compile.
function(quillmend_layer target folder)
    set(root ${CMAKE_BINARY_DIR}/layers/${folder})
    file(MAKE_DIRECTORY ${root})
    if(NOT IS_SYMLINK ${root}/${folder})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
        quillmend_warnings(${target})
    endif()
endfunction()

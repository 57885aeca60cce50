# SPDX-License-Identifier: GPL-3.0-or-later
# Every layer is one folder and one library. Its headers are included as
# "folder/Name.h" through an include root that holds only that folder, handed on
# to what links the layer; so a file sees the folders of its own layer and of the
# layers below it, and an include that runs upward does not compile.
#
#   quillmend_layer(<target> <folder> [AS <name>] [USES <name>...])
#
# USES says what the layer may link: layers by their folder, libraries by the names in
# quillmend_library_names below; "USES" alone means nothing. A folder's declaration is the
# union of its targets' ones, and every target made in the folder is held to it; a target
# declared with a USES of its own is held to that. AS names a target that stands for a part
# of its layer (the back end's interface: "libreoffice/Module.h"), so that a user may be
# allowed the part and not the whole. A folder declared without USES (tests/support) gets
# its include root and is not checked.
#
# quillmend_check_layers(), called once all folders are added, fails the configure on any
# link a declaration does not allow, on a test (a layer's tests/ or fuzz/) that links a layer
# above its own, and on ARCHITECTURE.md's "May use" column saying otherwise.

# What a declaration may name besides layers: "name=what CMake links" (a regular expression).
set(quillmend_library_names
    "QtCore=Qt6::Core"
    "Gui=Qt6::Gui"
    "Widgets=Qt6::Widgets"
    "QtTest=Qt6::Test"
    "libzip=PkgConfig::LIBZIP"
    "libdeflate=PkgConfig::LIBDEFLATE"
    "PCRE2=PkgConfig::PCRE2"
    "libcrypto=PkgConfig::LIBCRYPTO"
    "pugixml=pugixml::pugixml"
    "UNO=uno_[a-z0-9]+"
    "dl=dl"
    "GTest=GTest::[a-z_]+"
)

# An include that climbs with ".." anywhere in its path gets round the include roots. The
# check is part of the build: every layer's library waits for it, and it runs again when a
# source changes or appears.
function(quillmend_include_check)
    file(GLOB top LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/*)
    set(sources "")
    foreach(name IN LISTS top)
        if(name MATCHES "^(build|\\.)" OR NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${name}
           OR ${CMAKE_SOURCE_DIR}/${name} STREQUAL ${CMAKE_BINARY_DIR})
            continue()
        endif()
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.h)
        list(APPEND sources ${found})
    endforeach()
    set(stamp ${CMAKE_BINARY_DIR}/layers/includes-checked.stamp)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND sh ${CMAKE_SOURCE_DIR}/tools/check-includes.sh
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/tools/check-includes.sh
        COMMENT "Checking that no include climbs out of its folder"
        VERBATIM)
    add_custom_target(quillmend_includes ALL DEPENDS ${stamp})
endfunction()
quillmend_include_check()

function(quillmend_layer target folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "AS" "USES")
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
    add_dependencies(${target} quillmend_includes)

    if(NOT DEFINED arg_USES AND NOT "USES" IN_LIST arg_KEYWORDS_MISSING_VALUES)
        return()
    endif()
    set(name ${folder})
    if(DEFINED arg_AS)
        set(name ${arg_AS})
    endif()
    set_property(TARGET ${target} PROPERTY QUILLMEND_LAYER_NAME ${name})
    set_property(TARGET ${target} PROPERTY QUILLMEND_LAYER_USES "${arg_USES}")
    set_property(GLOBAL APPEND PROPERTY QUILLMEND_LAYER_FOLDERS ${folder})
    set_property(GLOBAL APPEND PROPERTY QUILLMEND_LAYER_USES_${folder} ${arg_USES})
    set_property(GLOBAL APPEND PROPERTY QUILLMEND_LAYER_TARGETS ${target})
endfunction()

# What a linked item is called in the declarations, in ${out}; empty for what is no layer
# and no library of the list (a target of no layer's folder: the tests' support).
function(quillmend_link_name item out)
    if(TARGET ${item})
        get_target_property(name ${item} QUILLMEND_LAYER_NAME)
        if(name)
            set(${out} ${name} PARENT_SCOPE)
            return()
        endif()
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
            # A target of a layer's folder that is not the layer's declared library.
            get_target_property(dir ${item} SOURCE_DIR)
            file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${dir})
            string(REGEX REPLACE "/.*" "" folder "${relative}")
            get_property(folders GLOBAL PROPERTY QUILLMEND_LAYER_FOLDERS)
            if(folder IN_LIST folders)
                set(${out} ${folder} PARENT_SCOPE)
            else()
                set(${out} "" PARENT_SCOPE)
            endif()
            return()
        endif()
    endif()
    foreach(entry IN LISTS quillmend_library_names)
        string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
        set(library ${CMAKE_MATCH_1})
        if(item MATCHES "^${CMAKE_MATCH_2}$")
            set(${out} ${library} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "?" PARENT_SCOPE)
endfunction()

# The layers whose declarations reach ${folder}, directly or through others.
function(quillmend_layers_above folder out)
    get_property(folders GLOBAL PROPERTY QUILLMEND_LAYER_FOLDERS)
    list(REMOVE_DUPLICATES folders)
    set(above "")
    foreach(candidate IN LISTS folders)
        set(reach "")
        set(todo ${candidate})
        while(todo)
            list(POP_FRONT todo current)
            get_property(uses GLOBAL PROPERTY QUILLMEND_LAYER_USES_${current})
            foreach(used IN LISTS uses)
                string(REGEX REPLACE "/.*" "" used "${used}")
                if(used IN_LIST folders AND NOT used IN_LIST reach)
                    list(APPEND reach ${used})
                    list(APPEND todo ${used})
                endif()
            endforeach()
        endwhile()
        if(folder IN_LIST reach)
            list(APPEND above ${candidate})
        endif()
    endforeach()
    set(${out} "${above}" PARENT_SCOPE)
endfunction()

# Every directory below ${dir}, itself included.
function(quillmend_directories dir out)
    set(all ${dir})
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
        quillmend_directories(${child} below)
        list(APPEND all ${below})
    endforeach()
    set(${out} "${all}" PARENT_SCOPE)
endfunction()

# The "May use" column of ARCHITECTURE.md's table, row by row, against the declarations. The
# column's checked form: names separated by commas, each a layer's folder, a part of one
# (`libreoffice/Module.h`) or a library named above; remarks in parentheses; "nothing" alone.
function(quillmend_check_architecture problems_var)
    set(problems "")
    set(table ${CMAKE_SOURCE_DIR}/ARCHITECTURE.md)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
    # One list entry a line; the prose's semicolons and brackets would split or join entries.
    file(READ ${table} text)
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(rows "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^\\| `[a-z]+/` \\|")
            list(APPEND rows "${line}")
        endif()
    endforeach()
    get_property(folders GLOBAL PROPERTY QUILLMEND_LAYER_FOLDERS)
    list(REMOVE_DUPLICATES folders)
    set(seen "")
    foreach(row IN LISTS rows)
        string(REGEX MATCH "^\\| `([a-z]+)/` \\|.*\\|([^|]*)\\|[ ]*$" _ "${row}")
        set(folder ${CMAKE_MATCH_1})
        set(cell ${CMAKE_MATCH_2})
        list(APPEND seen ${folder})
        string(REGEX REPLACE "\\([^)]*\\)" "" cell "${cell}")
        string(REPLACE "`" "" cell "${cell}")
        string(REPLACE "," ";" cell "${cell}")
        set(written "")
        foreach(name IN LISTS cell)
            string(STRIP "${name}" name)
            if(NOT name STREQUAL "" AND NOT name STREQUAL "nothing")
                list(APPEND written ${name})
            endif()
        endforeach()
        get_property(configured DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
        if(NOT ${CMAKE_SOURCE_DIR}/${folder} IN_LIST configured)
            # Left out of this configure (the window's folders without QUILLMEND_GUI).
            continue()
        elseif(NOT folder IN_LIST folders)
            list(APPEND problems "ARCHITECTURE.md has a row for ${folder}/, which declares no layer")
            continue()
        endif()
        get_property(declared GLOBAL PROPERTY QUILLMEND_LAYER_USES_${folder})
        list(REMOVE_DUPLICATES declared)
        list(SORT declared)
        list(SORT written)
        if(NOT "${declared}" STREQUAL "${written}")
            string(REPLACE ";" ", " declared_text "${declared}")
            string(REPLACE ";" ", " written_text "${written}")
            list(APPEND problems "ARCHITECTURE.md says ${folder}/ may use \"${written_text}\" where its CMakeLists.txt declares \"${declared_text}\"")
        endif()
    endforeach()
    foreach(folder IN LISTS folders)
        if(NOT folder IN_LIST seen)
            list(APPEND problems "ARCHITECTURE.md's table has no row for the layer ${folder}/")
        endif()
    endforeach()
    set(${problems_var} "${problems}" PARENT_SCOPE)
endfunction()

function(quillmend_check_layers)
    get_property(folders GLOBAL PROPERTY QUILLMEND_LAYER_FOLDERS)
    list(REMOVE_DUPLICATES folders)
    set(problems "")
    foreach(folder IN LISTS folders)
        get_property(allowed GLOBAL PROPERTY QUILLMEND_LAYER_USES_${folder})
        list(REMOVE_DUPLICATES allowed)
        quillmend_layers_above(${folder} above)
        quillmend_directories(${CMAKE_SOURCE_DIR}/${folder} directories)
        foreach(dir IN LISTS directories)
            file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/${folder} ${dir})
            set(is_test FALSE)
            if(relative MATCHES "^(tests|fuzz)(/|$)")
                set(is_test TRUE)
            endif()
            get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
            foreach(target IN LISTS targets)
                get_target_property(kind ${target} TYPE)
                if(kind STREQUAL "UTILITY")
                    continue()
                endif()
                set(target_allowed ${allowed})
                get_target_property(own ${target} QUILLMEND_LAYER_USES)
                if(NOT own STREQUAL "own-NOTFOUND")
                    set(target_allowed ${own})
                endif()
                get_target_property(linked ${target} LINK_LIBRARIES)
                get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
                foreach(item IN LISTS linked interface)
                    if(item MATCHES "NOTFOUND$" OR item MATCHES "^::@")
                        continue()
                    endif()
                    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
                        set(item ${CMAKE_MATCH_1})
                    endif()
                    quillmend_link_name("${item}" name)
                    string(REGEX REPLACE "/.*" "" name_folder "${name}")
                    if(name STREQUAL "?" AND NOT is_test)
                        list(APPEND problems "${target} (${folder}/) links ${item}, which cmake/Layers.cmake does not name")
                    elseif(name MATCHES "^[?]?$" OR name STREQUAL folder)
                        # The tests' support, or another target of the same layer.
                    elseif(is_test)
                        if(name_folder IN_LIST above)
                            list(APPEND problems "${target} tests ${folder}/ and links ${item} of ${name_folder}/, a layer above it")
                        endif()
                    elseif(NOT name IN_LIST target_allowed)
                        list(JOIN target_allowed ", " allowed_text)
                        list(APPEND problems "${target} (${folder}/) links ${item} (${name}) but may use only: ${allowed_text}")
                    endif()
                endforeach()
            endforeach()
        endforeach()
    endforeach()
    quillmend_check_architecture(table_problems)
    list(APPEND problems ${table_problems})
    if(problems)
        list(REMOVE_DUPLICATES problems)
        string(REPLACE ";" "\n  " text "${problems}")
        message(FATAL_ERROR "The layers are not as declared (quillmend_layer(... USES ...) in each folder's "
                            "CMakeLists.txt, and ARCHITECTURE.md's table):\n  ${text}")
    endif()
endfunction()

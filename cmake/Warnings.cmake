# SPDX-License-Identifier: GPL-3.0-or-later
function(quillmend_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
    if(QUILLMEND_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(QUILLMEND_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Test code (every target in a tests folder, test support included) is built with line tables
# only and -O1 where the configuration is RelWithDebInfo: the code under test keeps -O2 -g, and
# the tests build in about two thirds of the time (their debug information was a third of it).
function(quillmend_light_test_code)
    quillmend_directories(${CMAKE_SOURCE_DIR} directories)
    foreach(dir IN LISTS directories)
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${dir})
        if(NOT relative MATCHES "(^|/)tests(/|$)")
            continue()
        endif()
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(kind ${target} TYPE)
            if(kind MATCHES "^(EXECUTABLE|STATIC_LIBRARY|MODULE_LIBRARY|SHARED_LIBRARY)$")
                target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
            endif()
        endforeach()
    endforeach()
endfunction()

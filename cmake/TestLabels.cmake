# SPDX-License-Identifier: GPL-3.0-or-later
# Tests carry labels by cost, so that `ctest -L quick` runs on every change and the rest
# before a submission:
#   quick    a test of a few seconds at most
#   slow     longer, without an office or the corpus (runs of the built programs, kills, peaks)
#   corpus   reads the shared corpus of real documents (skips without it)
#   office   starts LibreOffice
#   gui      real widgets on the offscreen platform
#   package  builds or checks the installed package
# Each test's CMakeLists sets them where the test is added: add_test's with
# set_tests_properties, a test program's with
#
#   quillmend_label_tests(<test program> <labels> [<regex>...])
#
# Without a regular expression the labels are the program's; with them, they are those of
# its tests whose names match one instead (the first such call that matches wins): a quick
# program's one corpus test, say. gtest_discover_tests(... PROPERTIES LABELS ...) cannot
# carry two labels, ctest adds labels rather than replacing them, and the names are known
# only once the program is built; so this writes one script a program that ctest runs when
# it reads the tests.
function(quillmend_label_tests target labels)
    set(rules_property QUILLMEND_LABELS_${target})
    get_property(rules DIRECTORY PROPERTY ${rules_property})
    get_property(default DIRECTORY PROPERTY ${rules_property}_DEFAULT)
    if(ARGN)
        list(JOIN ARGN "|" regex)
        string(APPEND rules "    elseif(test MATCHES [==[^(${regex})$]==])\n        set(labels [==[${labels}]==])\n")
        set_property(DIRECTORY PROPERTY ${rules_property} "${rules}")
    else()
        set(default "${labels}")
        set_property(DIRECTORY PROPERTY ${rules_property}_DEFAULT "${default}")
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${script}
        "foreach(test IN LISTS ${target}_TESTS)\n"
        "    set(labels [==[${default}]==])\n"
        "    if(FALSE)\n"
        "${rules}"
        "    endif()\n"
        "    if(labels)\n"
        "        set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")\n"
        "    endif()\n"
        "endforeach()\n")
    # After the program's own include file, which gtest_discover_tests has added.
    get_property(included DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    if(NOT script IN_LIST included)
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
endfunction()

# SPDX-License-Identifier: GPL-3.0-or-later
# Tests carry labels by cost, so that `ctest -L quick` runs on every change and the rest
# before a submission:
#   quick    a test of a few seconds at most
#   corpus   reads the shared corpus of real documents (skips without it)
#   office   starts LibreOffice
#   gui      real widgets on the offscreen platform
#   package  builds or checks the installed package
# Each test's CMakeLists sets them where the test is added: add_test's through
# set_tests_properties, a test program's through gtest_discover_tests(... PROPERTIES LABELS ...).
#
#   quillmend_label_tests(<test program> <labels> <regex>...)
#
# gives the discovered tests of a program whose names match one of the regular expressions
# other labels than the rest of the program: a quick program's one corpus test, say. The
# names are known only once the program is built, so this runs when ctest reads the tests.
function(quillmend_label_tests target labels)
    list(JOIN ARGN "|" regex)
    string(MAKE_C_IDENTIFIER "${target}_${labels}" name)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script}
        "foreach(test IN LISTS ${target}_TESTS)\n"
        "    if(test MATCHES [==[^(${regex})$]==])\n"
        "        set_tests_properties(\"\${test}\" PROPERTIES LABELS [==[${labels}]==])\n"
        "    endif()\n"
        "endforeach()\n")
    # After the program's own include file, which gtest_discover_tests has added.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

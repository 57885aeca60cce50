# Fails when BINARY (a program or a library) loads any of Qt: run as
# cmake -DBINARY=<file> -P no_qt_loaded.cmake. ldd lists what the loader maps,
# the libraries' own needs included.
execute_process(COMMAND ldd ${BINARY} OUTPUT_VARIABLE loaded ERROR_VARIABLE failure RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT loaded MATCHES "libc\\.so")
    message(FATAL_ERROR "ldd could not list what ${BINARY} loads: ${failure}")
endif()
string(REGEX MATCHALL "libQt[^ \t\n]*" qt "${loaded}")
if(qt)
    list(REMOVE_DUPLICATES qt)
    message(FATAL_ERROR "${BINARY} loads Qt: ${qt}")
endif()
message(STATUS "${BINARY} loads no Qt")

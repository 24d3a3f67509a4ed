# The linker version script of a deliverable in the test tree (cmake/Vast.cmake,
# vast_link_tests_shared): the functions its sources declare VAST_EXPORT are
# global, everything else local.
#   cmake -DFILES=<list of sources, one a line> -DOUT=<version script> -P vast_exports.cmake
file(STRINGS "${FILES}" files)
set(names)
foreach(f ${files})
    file(STRINGS "${f}" lines REGEX "^[ \t]*VAST_EXPORT[ \t]")
    foreach(line ${lines})
        if(line MATCHES "^[ \t]*VAST_EXPORT[ \t][^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
            list(APPEND names ${CMAKE_MATCH_1})
        else()
            message(FATAL_ERROR "${f}: the exported function's name must follow VAST_EXPORT "
                                "on its line, before the opening parenthesis: ${line}")
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(script "{\n  global:\n")
foreach(n ${names})
    string(APPEND script "    ${n};\n")
endforeach()
string(APPEND script "  local: *;\n};\n")
file(WRITE "${OUT}.new" "${script}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")

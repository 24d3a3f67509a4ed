# Helpers shared by every folder's CMakeLists.txt.

# vast_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [DEPENDS target...])
# A GoogleTest executable whose cases are registered with CTest one by one.
# Each test process gets a private sandbox root for the platform stand-in.
function(vast_test name)
    if(NOT VAST_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} vast_leftblocks GTest::gmock GTest::gtest_main)
    if(T_DEPENDS)
        add_dependencies(${name} ${T_DEPENDS})
    endif()
    # Only one variable fits the ENVIRONMENT property as the test discovery
    # writes it; the source and build folders reach the tests through the
    # test support library instead.
    gtest_discover_tests(${name} TEST_PREFIX "${name}."
        PROPERTIES ENVIRONMENT "VAST_LIBRARY_PATH=${CMAKE_BINARY_DIR}/lib"
        DISCOVERY_TIMEOUT 60)
endfunction()

# vast_bench(NAME SOURCES a.cpp LIBS lib1)
function(vast_bench name)
    if(NOT VAST_BENCH)
        return()
    endif()
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vast_glob(VAR dir...) : the C++ sources directly inside the given folders.
function(vast_glob var)
    set(out)
    foreach(d ${ARGN})
        file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
        list(APPEND out ${s})
    endforeach()
    set(${var} ${out} PARENT_SCOPE)
endfunction()

# vast_tests_in(DIR LIBS ...) : every tests/test_*.cpp in DIR becomes its own
# test executable named after the file, linked with LIBS and the test support.
function(vast_tests_in dir)
    if(NOT VAST_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "LIBS;DEPENDS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/test_*.cpp)
    foreach(t ${tests})
        get_filename_component(n ${t} NAME_WE)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
        string(REPLACE "/" "_" prefix "${rel}")
        vast_test(${prefix}_${n} SOURCES ${t} LIBS ${T_LIBS} vast_testsupport DEPENDS ${T_DEPENDS})
    endforeach()
endfunction()

# --- How test programs link ------------------------------------------------
# In the test trees (VAST_TESTS: build/test, build/tsan) the code of the
# driver libraries reaches the test programs through shared libraries, so
# that it is linked once and not into each of some 300 programs.
# vast_test_library(LIB) names a static or object library whose objects are
# also linked into a shared test library (LIB_testlib; vastdraw_objs gives
# vastdraw_testlib), and vast_link_tests_shared(), which the top-level
# CMakeLists.txt calls after every folder, puts the test library in LIB's
# place in every program and static library; the shared libraries (the
# deliverables, the outside stand-ins, the tests' doubles) keep their own
# copies. Other trees link as the folders say.
#
# The test trees compile with default visibility, so that a program and the
# test libraries share one copy of every inline function's statics and
# template's data, as one statically linked program does. The shared
# libraries keep hidden visibility for their own sources, bind their own
# symbols to themselves (-Bsymbolic, as a Windows DLL does: a test library in
# the process exports the same names) and export nothing of the static
# libraries they carry (--exclude-libs). A deliverable whose code comes from
# an object library exports exactly the functions its sources declare
# VAST_EXPORT: a linker version script written from those declarations at
# build time (vast_exports.cmake).
function(vast_test_library lib)
    if(VAST_TESTS)
        # Made here, where the imported targets LIB links are seen; its links
        # are set by vast_link_tests_shared.
        _vast_testlib_name(${lib} testlib)
        add_library(${testlib} SHARED $<TARGET_OBJECTS:${lib}>)
        set_target_properties(${testlib} PROPERTIES LINKER_LANGUAGE CXX)
        set_property(GLOBAL APPEND PROPERTY VAST_TEST_LIBRARIES ${lib})
    endif()
endfunction()

# Every target defined in DIR and the folders below it.
function(_vast_targets_below dir var)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        _vast_targets_below(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${var} ${targets} PARENT_SCOPE)
endfunction()

# The project's own targets among a link list (the name inside $<LINK_ONLY:>).
function(_vast_link_targets items var)
    set(out)
    foreach(item ${items})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" name "${item}")
        if(TARGET "${name}")
            get_target_property(imported "${name}" IMPORTED)
            if(NOT imported)
                list(APPEND out ${name})
            endif()
        endif()
    endforeach()
    set(${var} ${out} PARENT_SCOPE)
endfunction()

# The static and object libraries a target links, through the static and
# object libraries it links (not through shared libraries).
function(_vast_static_closure target var)
    get_target_property(items ${target} LINK_LIBRARIES)
    _vast_link_targets("${items}" todo)
    set(seen)
    while(todo)
        list(POP_FRONT todo t)
        get_target_property(type ${t} TYPE)
        if(t IN_LIST seen OR NOT type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
            continue()
        endif()
        list(APPEND seen ${t})
        get_target_property(items ${t} INTERFACE_LINK_LIBRARIES)
        _vast_link_targets("${items}" more)
        list(APPEND todo ${more})
    endwhile()
    set(${var} ${seen} PARENT_SCOPE)
endfunction()

# The test library of LIB: LIB_testlib, without an "_objs" ending
# (vastdraw_objs: vastdraw_testlib).
function(_vast_testlib_name lib var)
    string(REGEX REPLACE "_objs$" "" base ${lib})
    set(${var} ${base}_testlib PARENT_SCOPE)
endfunction()

# Each LIB of a link list replaced by its test library.
function(_vast_map_links items var)
    get_property(libs GLOBAL PROPERTY VAST_TEST_LIBRARIES)
    set(out)
    foreach(item ${items})
        foreach(lib ${libs})
            _vast_testlib_name(${lib} testlib)
            if(item STREQUAL lib)
                set(item ${testlib})
            elseif(item STREQUAL "$<LINK_ONLY:${lib}>")
                set(item "$<LINK_ONLY:${testlib}>")
            endif()
        endforeach()
        list(APPEND out "${item}")
    endforeach()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

function(vast_link_tests_shared)
    if(NOT VAST_TESTS)
        return()
    endif()
    get_property(libs GLOBAL PROPERTY VAST_TEST_LIBRARIES)
    set(testlibs)
    foreach(lib ${libs})
        _vast_testlib_name(${lib} testlib)
        list(APPEND testlibs ${testlib})
    endforeach()
    _vast_targets_below(${CMAKE_SOURCE_DIR} targets)

    # Default visibility, except the shared libraries' own sources; the
    # static and object libraries they carry are kept as they are, for them.
    set(carried)
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "SHARED_LIBRARY" AND NOT t IN_LIST testlibs)
            _vast_static_closure(${t} closure)
            list(APPEND carried ${closure})
        elseif(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
            set_target_properties(${t} PROPERTIES C_VISIBILITY_PRESET default
                CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
        endif()
    endforeach()

    # The test libraries.
    foreach(lib ${libs})
        _vast_testlib_name(${lib} testlib)
        get_target_property(private ${lib} LINK_LIBRARIES)
        get_target_property(public ${lib} INTERFACE_LINK_LIBRARIES)
        list(FILTER public EXCLUDE REGEX "^\\$<LINK_ONLY:")
        _vast_map_links("${private}" private)
        _vast_map_links("${public}" public)
        set_property(TARGET ${testlib} PROPERTY LINK_LIBRARIES "${private}")
        set_property(TARGET ${testlib} PROPERTY INTERFACE_LINK_LIBRARIES "${public}")
        foreach(p INCLUDE_DIRECTORIES SYSTEM_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                  COMPILE_OPTIONS COMPILE_FEATURES LINK_OPTIONS)
            get_target_property(v ${lib} INTERFACE_${p})
            if(v)
                set_property(TARGET ${testlib} PROPERTY INTERFACE_${p} "${v}")
            endif()
        endforeach()
    endforeach()

    # Everything else links the test libraries in their libraries' place.
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(t IN_LIST carried OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(v ${t} ${p})
            if(v)
                _vast_map_links("${v}" v)
                set_property(TARGET ${t} PROPERTY ${p} "${v}")
            endif()
        endforeach()
    endforeach()

    # A program with a library and its test library would hold two copies.
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "EXECUTABLE")
            _vast_static_closure(${t} closure)
            foreach(lib ${libs})
                if(lib IN_LIST closure)
                    message(FATAL_ERROR "${t} links ${lib} beside the test libraries "
                        "(through a static library that a shared library carries too)")
                endif()
            endforeach()
        endif()
    endforeach()

    # The shared libraries loaded by name: their own symbols bound to
    # themselves, nothing of their static libraries exported, and the
    # deliverables' exports written from their VAST_EXPORT declarations.
    # (A shared library that something links, as the programs link the
    # platform library, is left as it is.)
    set(linked)
    foreach(t ${targets})
        foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(v ${t} ${p})
            if(v)
                _vast_link_targets("${v}" v)
                list(APPEND linked ${v})
            endif()
        endforeach()
    endforeach()
    foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(NOT type STREQUAL "SHARED_LIBRARY" OR t IN_LIST linked OR t IN_LIST testlibs)
            continue()
        endif()
        target_link_options(${t} PRIVATE -Wl,-Bsymbolic -Wl,--exclude-libs,ALL)
        _vast_static_closure(${t} closure)
        set(folders)
        foreach(c ${closure})
            get_target_property(type ${c} TYPE)
            if(c IN_LIST libs AND type STREQUAL "OBJECT_LIBRARY")
                get_target_property(dir ${c} SOURCE_DIR)
                list(APPEND folders ${dir})
            endif()
        endforeach()
        if(NOT folders)
            continue()
        endif()
        set(files)
        foreach(dir ${folders})
            file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp ${dir}/*.c)
            list(FILTER found EXCLUDE REGEX "/tests/")
            list(APPEND files ${found})
        endforeach()
        set(out ${CMAKE_BINARY_DIR}/exports/${t})
        string(REPLACE ";" "\n" list "${files}")
        file(CONFIGURE OUTPUT ${out}.files CONTENT "${list}\n" @ONLY)
        add_custom_command(OUTPUT ${out}.map
            COMMAND ${CMAKE_COMMAND} -DFILES=${out}.files -DOUT=${out}.map
                    -P ${CMAKE_SOURCE_DIR}/cmake/vast_exports.cmake
            DEPENDS ${files} ${out}.files ${CMAKE_SOURCE_DIR}/cmake/vast_exports.cmake
            COMMENT "Listing the exports of ${t}"
            VERBATIM)
        add_custom_target(${t}_exports DEPENDS ${out}.map)
        add_dependencies(${t} ${t}_exports)
        target_link_options(${t} PRIVATE -Wl,--version-script=${out}.map)
        set_property(TARGET ${t} APPEND PROPERTY LINK_DEPENDS ${out}.map)
    endforeach()
endfunction()

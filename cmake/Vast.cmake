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

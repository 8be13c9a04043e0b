# gk_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>]
#             [OWN_PID_NAMESPACE] [COST <seconds>]
#             [PARALLEL <group>=<function>[,<function>...]...])
#
# Builds one QtTest executable and registers it with CTest. Every test runs
# on the offscreen platform so the suite needs no display and runs with
# ctest -j. Tests that touch files or sockets create their own temporary
# folders and unique names, so parallel runs never meet.
#
# Each test also gets a runtime folder of its own, build/run/<name> (mode
# 0700), as XDG_RUNTIME_DIR: the single-instance locks and channels and the
# controller sockets of the shells, controllers and applications it starts
# stay there instead of piling up in the user's real runtime folder. A
# socket path must fit in 107 bytes, so the folder's path must leave room
# for a socket name.
#
# OWN_PID_NAMESPACE is for tests that end processes through the real process
# scan: they run in a PID namespace of their own (gkpidnamespace.sh), where
# a fault can end only what the test started. Such a test checks
# GkOwnPidNamespace() (gktestsupport) before it ends anything.
#
# COST is about how long the test runs, in seconds: CTest starts the costly
# tests first, so that a long one does not start last on a fresh build tree.
#
# PARALLEL runs groups of the executable's test functions as CTest tests of
# their own, <name>_<group>, beside <name>, which runs every other function
# (gkrunfunctions.sh): functions that wait out long intervals then wait side
# by side. A group's tests share the runtime folder, so they must not share
# names inside it.
set(GK_TEST_RUNTIME_DIR "${CMAKE_BINARY_DIR}/run")
function(gk_add_test name)
    cmake_parse_arguments(T "OWN_PID_NAMESPACE" "TIMEOUT;COST" "SOURCES;LIBS;PARALLEL" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    set(command $<TARGET_FILE:${name}>)
    if(T_OWN_PID_NAMESPACE)
        set(command sh "${PROJECT_SOURCE_DIR}/cmake/gkpidnamespace.sh" ${command})
    endif()
    set(tests ${name})
    set(left_out "")
    foreach(group ${T_PARALLEL})
        string(REPLACE "=" ";" parts "${group}")
        list(GET parts 0 group_name)
        list(GET parts 1 functions)
        string(REPLACE "," ";" functions "${functions}")
        add_test(NAME ${name}_${group_name} COMMAND ${command} ${functions})
        list(APPEND tests ${name}_${group_name})
        list(APPEND left_out ${functions})
    endforeach()
    if(left_out)
        list(JOIN left_out " " left_out)
        add_test(NAME ${name} COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/gkrunfunctions.sh"
            $<TARGET_FILE:${name}> "${left_out}" ${command})
    else()
        add_test(NAME ${name} COMMAND ${command})
    endif()

    set(runtime "${GK_TEST_RUNTIME_DIR}/${name}")
    file(MAKE_DIRECTORY "${runtime}")
    execute_process(COMMAND chmod 0700 "${runtime}")
    string(LENGTH "${runtime}" length)
    if(length GREATER 82)
        message(WARNING "${runtime} is too long for a runtime folder: ${name} will use the user's own")
    endif()
    set_tests_properties(${tests} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${runtime}"
        TIMEOUT ${T_TIMEOUT})
    if(T_COST)
        set_tests_properties(${tests} PROPERTIES COST ${T_COST})
    endif()
endfunction()

# gk_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
#
# Benchmarks are plain executables, not tests: they print their figures as
# ratios against a baseline measured in the same run.
function(gk_add_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS})
endfunction()

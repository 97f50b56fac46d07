# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# tunvelo_add_qtest(NAME SOURCES src... LIBRARIES lib... [LABEL unit|gui|e2e] [TIMEOUT s])
# Builds one Qt Test executable and registers it with ctest, headless
# (offscreen platform), with a timeout so that a hang fails instead of stalling.
function(tunvelo_add_qtest name)
    cmake_parse_arguments(arg "" "LABEL;TIMEOUT" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
    if(NOT arg_LABEL)
        set(arg_LABEL unit)
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 120)
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test tunvelo_build_options ${arg_LIBRARIES})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        LABELS ${arg_LABEL}
        TIMEOUT ${arg_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${arg_ENVIRONMENT}")
endfunction()

# tunvelo_add_pytest(NAME SCRIPT file [LABEL e2e] [TIMEOUT s])
# Registers a Python unittest module that drives the real binary. The module
# finds the build through TUNVELO_BUILD_DIR and the helpers in test_support/.
function(tunvelo_add_pytest name)
    cmake_parse_arguments(arg "" "SCRIPT;LABEL;TIMEOUT" "ENVIRONMENT" ${ARGN})
    if(NOT arg_LABEL)
        set(arg_LABEL e2e)
    endif()
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND /usr/bin/python3 ${arg_SCRIPT} -v)
    set_tests_properties(${name} PROPERTIES
        LABELS ${arg_LABEL}
        TIMEOUT ${arg_TIMEOUT}
        ENVIRONMENT "TUNVELO_BUILD_DIR=${CMAKE_BINARY_DIR};TUNVELO_SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONPATH=${CMAKE_SOURCE_DIR}/test_support;PYTHONDONTWRITEBYTECODE=1;TUNVELO_HOST=${TUNVELO_HOST};${arg_ENVIRONMENT}")
endfunction()

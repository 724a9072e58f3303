# Common settings for every target of the project.

set(TOVO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-sanitize=vptr -fno-omit-frame-pointer)

function(tovo_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
        QT_USE_QSTRINGBUILDER QT_NO_FOREACH)
    if(TOVO_SANITIZE)
        target_compile_options(${target} PRIVATE ${TOVO_SANITIZER_FLAGS})
        target_link_options(${target} PRIVATE ${TOVO_SANITIZER_FLAGS})
    endif()
    if(TOVO_FUZZ)
        # Coverage for libFuzzer in every library the fuzz targets reach.
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
endfunction()

# A shared library of the project: tovo_add_library(Name EXPORT_HEADER file.h [EXPORT_SET set] SOURCES ...)
# The export set names the CMake package that installs the library (TovoCoreTargets by default).
function(tovo_add_library name)
    cmake_parse_arguments(ARG "" "EXPORT_HEADER;EXPORT_MACRO;EXPORT_SET" "SOURCES" ${ARGN})
    if(NOT ARG_EXPORT_SET)
        set(ARG_EXPORT_SET TovoCoreTargets)
    endif()
    add_library(${name} SHARED ${ARG_SOURCES})
    add_library(Tovo::${name} ALIAS ${name})
    tovo_target_defaults(${name})
    # Calls and virtual tables inside the library bind to its own functions when it is linked,
    # not by name when a program starts. Qt asks the same of every program that uses it, so
    # function addresses still compare equal across libraries.
    target_link_options(${name} PRIVATE "LINKER:-Bsymbolic-functions")
    # <MACRO>_TESTS_EXPORT marks private machinery that the tests reach: exported only from a
    # build with tests, hidden in every other.
    if(TOVO_BUILD_TESTS)
        set(tests_export "#define ${ARG_EXPORT_MACRO}_TESTS_EXPORT ${ARG_EXPORT_MACRO}_EXPORT")
    else()
        set(tests_export "#define ${ARG_EXPORT_MACRO}_TESTS_EXPORT")
    endif()
    generate_export_header(${name} BASE_NAME ${ARG_EXPORT_MACRO} EXPORT_FILE_NAME ${ARG_EXPORT_HEADER}
        CUSTOM_CONTENT_FROM_VARIABLE tests_export)
    target_include_directories(${name} PUBLIC
        $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
        $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/Tovo>)
    set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${name} EXPORT ${ARG_EXPORT_SET}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Tovo)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ARG_EXPORT_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Tovo)
endfunction()

# Adds folders whose CMakeLists.txt add sources to a library made in the calling folder:
# tovo_add_source_folders(worker jobs ...). AUTOMOC runs again only when a list file of the
# target's own folder changes, so the folders' lists count as list files of the caller: else a
# header added to one of them is never moc'ed in an existing build tree, and the library lacks
# its meta-object code until the tree is made anew.
function(tovo_add_source_folders)
    foreach(folder ${ARGN})
        add_subdirectory(${folder})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${folder}/CMakeLists.txt")
    endforeach()
endfunction()

# Installs the named public headers of a folder: tovo_install_headers(a.h b.h ...). A header left
# out is private to the library, whatever its name.
function(tovo_install_headers)
    foreach(header ${ARGN})
        if(header MATCHES "_p\\.h$")
            message(FATAL_ERROR "${header} is a private header and is not installed")
        endif()
    endforeach()
    install(FILES ${ARGN} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Tovo)
endfunction()

# A plug-in module in the plug-in folder `namespace` (such as wv6/tovo), linked to `library`:
# tovo_add_plugin_module(name namespace library [OUTPUT_DIRECTORY dir] [NO_INSTALL] SOURCES ...
# LIBS ...). It lies below the build tree's plug-in folder, or below dir.
function(tovo_add_plugin_module name namespace library)
    cmake_parse_arguments(ARG "NO_INSTALL" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_OUTPUT_DIRECTORY)
        set(ARG_OUTPUT_DIRECTORY "${TOVO_BUILD_PLUGINDIR}")
    endif()
    add_library(${name} MODULE ${ARG_SOURCES})
    tovo_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${library} ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}/${namespace}")
    if(NOT ARG_NO_INSTALL)
        file(RELATIVE_PATH to_libdir "${TOVO_INSTALL_FULL_PLUGINDIR}/${namespace}" "${TOVO_INSTALL_FULL_LIBDIR}")
        set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
        install(TARGETS ${name} LIBRARY DESTINATION ${TOVO_INSTALL_PLUGINDIR}/${namespace})
    endif()
endfunction()

# A worker plug-in: tovo_add_worker_plugin(name SOURCES ... LIBS ...), placed in wv6/tovo.
function(tovo_add_worker_plugin name)
    tovo_add_plugin_module(${name} wv6/tovo TovoCore ${ARGN})
endfunction()

# A thumbnailer plug-in: tovo_add_thumbcreator(name SOURCES ... [OUTPUT_DIRECTORY dir] [NO_INSTALL]),
# placed in wv6/thumbcreator.
function(tovo_add_thumbcreator name)
    tovo_add_plugin_module(${name} wv6/thumbcreator TovoGui ${ARGN})
endfunction()

# Tests find the build tree's plug-ins and worker executable the way an installed library finds its
# own, without a plug-in path; they draw on the offscreen platform.
set(TOVO_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "QT_FORCE_STDERR_LOGGING=1"
    "TOVO_TEST_BUILD_DIR=${CMAKE_BINARY_DIR}")

# A Qt Test: tovo_add_test(name SOURCES ... LIBS ... [TIMEOUT s])
function(tovo_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tovo_target_defaults(${name})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${TOVO_TEST_ENVIRONMENT}")
endfunction()

# Runs a test executable once more with capabilities dropped from the bounding set, so that a
# test run as root meets the refusals an ordinary user meets (owner changes, unreadable folders):
#   tovo_add_restricted_test(name TARGET target DROP chown dac_override ...)
# Without root there is nothing to drop: the test meets those refusals as it is.
function(tovo_add_restricted_test name)
    cmake_parse_arguments(ARG "" "TARGET;TIMEOUT" "DROP" ${ARGN})
    list(TRANSFORM ARG_DROP PREPEND "-")
    list(JOIN ARG_DROP "," drop)
    add_test(NAME ${name} COMMAND sh -c
        "if [ \"$(id -u)\" = 0 ]; then exec setpriv --bounding-set ${drop} -- \"$0\"; else exec \"$0\"; fi"
        $<TARGET_FILE:${ARG_TARGET}>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${TOVO_TEST_ENVIRONMENT}")
endfunction()

# A libFuzzer target, built only with TOVO_FUZZ under clang: tovo_add_fuzzer(name SOURCES ... LIBS ...)
set_property(GLOBAL PROPERTY TOVO_FUZZERS "")
function(tovo_add_fuzzer name)
    if(NOT TOVO_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tovo_target_defaults(${name})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    set_property(GLOBAL APPEND PROPERTY TOVO_FUZZERS ${name})
endfunction()

# A benchmark: tovo_add_benchmark(name SOURCES ... LIBS ...); run them with the bench-all target.
function(tovo_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    tovo_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()

# Fails when a source file includes a header of a layer above its own: each layer of the tree
# builds only on the layers below it. CTest runs it on the tree:
#   cmake -DSOURCE_DIR=<top of the tree> -P TovoCheckLayering.cmake
#
# Headers are found by name, as the compiler finds them: every folder's headers are on the
# include path, so a name is enough to tell which layer an include reaches into.

cmake_minimum_required(VERSION 3.22)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Give the tree to check with -DSOURCE_DIR=...")
endif()

# From the bottom up: a file may include headers of its own layer and of those before it.
set(layers platform core/worker core/jobs core/files core/services gui widgets/jobui widgets/views)
# The worker plug-ins and tovoworker build on the worker layer alone; the thumbnail worker and
# its thumbnailer plug-ins also on the thumbnailer interface, which TovoGui declares.
set(worker_plugin_layers platform core/worker core/services)
set(thumbnail_worker_layers ${worker_plugin_layers} gui)

# The layer a file (relative to the tree) belongs to, or "" for one outside the layers.
function(tovo_layer_of path out)
    foreach(layer IN LISTS layers ITEMS workers/thumbnail workers)
        if(path MATCHES "^${layer}/")
            set(${out} "${layer}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

function(tovo_may_include from to out)
    set(allowed FALSE)
    if(from STREQUAL to)
        set(allowed TRUE)
    elseif(from STREQUAL "workers")
        if(to IN_LIST worker_plugin_layers)
            set(allowed TRUE)
        endif()
    elseif(from STREQUAL "workers/thumbnail")
        if(to IN_LIST thumbnail_worker_layers OR to STREQUAL "workers")
            set(allowed TRUE)
        endif()
    elseif(to STREQUAL "core/services" AND from MATCHES "^core/")
        # The logging categories, process helpers and the share, icon and favicon look-ups of
        # core/services are what the core layers below it are built on.
        set(allowed TRUE)
    elseif(NOT to MATCHES "^workers")
        list(FIND layers "${from}" from_index)
        list(FIND layers "${to}" to_index)
        if(to_index LESS from_index)
            set(allowed TRUE)
        endif()
    endif()
    set(${out} ${allowed} PARENT_SCOPE)
endfunction()

set(sources "")
foreach(layer IN LISTS layers ITEMS workers)
    file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
    list(APPEND sources ${found})
endforeach()

# Which layer owns each header name. Two headers of one name would make an include mean
# whichever folder comes first on the include path.
set(problems 0)
foreach(source IN LISTS sources)
    if(source MATCHES "\\.h$")
        get_filename_component(name "${source}" NAME)
        tovo_layer_of("${source}" layer)
        if(DEFINED "header_${name}")
            message(NOTICE "layering: ${source} has the name of ${header_path_${name}}")
            math(EXPR problems "${problems} + 1")
        endif()
        set("header_${name}" "${layer}")
        set("header_path_${name}" "${source}")
    endif()
endforeach()

foreach(source IN LISTS sources)
    tovo_layer_of("${source}" layer)
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" included "${line}")
        get_filename_component(name "${included}" NAME)
        if(NOT DEFINED "header_${name}")
            continue() # Qt, the system or a generated header
        endif()
        tovo_may_include("${layer}" "${header_${name}}" allowed)
        if(NOT allowed)
            message(NOTICE "layering: ${source} includes ${name} of ${header_${name}}")
            math(EXPR problems "${problems} + 1")
        endif()
    endforeach()
endforeach()

list(LENGTH sources count)
if(problems GREATER 0)
    message(FATAL_ERROR "${problems} layering problem(s) in ${count} files: a layer includes only its own "
                        "headers and those of the layers below it")
endif()
message(STATUS "Layering kept in ${count} files")

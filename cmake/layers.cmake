# Layer libraries of the host build. Sources include headers by their path
# from the top ("text/variables.h"), so the top of the tree on the include
# path would let any file reach any header. Instead each layer's headers are
# made visible through a folder of its own under the build tree that holds
# only that layer (a link to it), and a library gets the folders of itself
# and of the libraries it links: an include from a higher layer is not found.

set(QORV_LAYERS ${CMAKE_BINARY_DIR}/layers)

# qorv_layer_headers(<name> [DIRS folder...] [FILES header...]): makes
# ${QORV_LAYERS}/<name> show the given folders and headers at their paths.
function(qorv_layer_headers name)
  cmake_parse_arguments(ARG "" "" "DIRS;FILES" ${ARGN})
  foreach(path IN LISTS ARG_DIRS ARG_FILES)
    set(link ${QORV_LAYERS}/${name}/${path})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${link} SYMBOLIC)
  endforeach()
endfunction()

# qorv_layer(<target> <folder> sources... LINKS libraries...): the folder's
# static library, seeing its own headers and those of the libraries below.
function(qorv_layer target folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  qorv_layer_headers(${folder} DIRS ${folder})
  add_library(${target} STATIC ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${target} PUBLIC ${QORV_LAYERS}/${folder})
  target_compile_definitions(${target} PUBLIC QORV_HOST=1)
  # Script-controlled 32-bit counters (ErrorFlag) wrap as on the stub.
  target_compile_options(${target} PRIVATE -fwrapv)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
endfunction()

# The Node.js that builds and tests the interface: scripts/node-bin-dir decides, as it does for scripts/.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/node-bin-dir
                OUTPUT_VARIABLE KOVRA_NODE_BIN_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_VARIABLE _kovra_node_error RESULT_VARIABLE _kovra_node_result)
if(NOT _kovra_node_result EQUAL 0)
  message(FATAL_ERROR "${_kovra_node_error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/scripts/node-bin-dir ${PROJECT_SOURCE_DIR}/scripts/lib/node.sh)
set(KOVRA_NODE ${KOVRA_NODE_BIN_DIR}/node)
# npm and the tools it starts find node through the PATH, so the chosen one goes first there.
set(KOVRA_NODE_PATH_FIRST "PATH=path_list_prepend:${KOVRA_NODE_BIN_DIR}")
set(KOVRA_WITH_NODE ${CMAKE_COMMAND} -E env --modify ${KOVRA_NODE_PATH_FIRST})
message(STATUS "Node.js: ${KOVRA_NODE}")

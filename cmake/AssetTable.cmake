# kovra_asset_table(<target> DIST_DIR <folder> [PAGE_SCRIPTS <files>...] [DEPENDS <files or targets>...])
# Makes the static library <target>: the folder's files brotli-compressed under a perfect-hash
# index, the SHA-256 sources of the page scripts the shell injects, and build_context() over them.
# PAGE_SCRIPTS are listed in injection order; the IPC bootstrap's hash is added at start instead
# (AssetTable::set_bootstrap_script), because it carries the run's invoke key. DEPENDS names what
# produces the folder (the interface build), so the table is regenerated after it.
function(kovra_asset_table target)
  cmake_parse_arguments(ARG "" "DIST_DIR" "PAGE_SCRIPTS;DEPENDS" ${ARGN})
  if(NOT ARG_DIST_DIR)
    message(FATAL_ERROR "kovra_asset_table(${target}): DIST_DIR is required")
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.cpp)
  set(script_args "")
  foreach(script IN LISTS ARG_PAGE_SCRIPTS)
    list(APPEND script_args --page-script ${script})
  endforeach()
  file(GLOB_RECURSE present_files CONFIGURE_DEPENDS "${ARG_DIST_DIR}/*")
  add_custom_command(
    OUTPUT ${output}
    COMMAND kovra_asset_table_gen --folder ${ARG_DIST_DIR} --output ${output} ${script_args}
    DEPENDS kovra_asset_table_gen ${ARG_PAGE_SCRIPTS} ${present_files} ${ARG_DEPENDS}
    COMMENT "Embedding ${ARG_DIST_DIR} as ${target}"
    VERBATIM)
  add_library(${target} STATIC ${output} ${PROJECT_SOURCE_DIR}/src/context/build_context.cpp)
  target_link_libraries(${target} PUBLIC kovra_context)
endfunction()

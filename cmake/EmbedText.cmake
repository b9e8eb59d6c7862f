# kovra_embed_text(<target> <symbol> <file>)
# Compiles the bytes of <file> into <target> as `extern const std::string_view <symbol>` (the symbol
# may be qualified, e.g. kovra::page_scripts::link_click). The source is regenerated at build time
# whenever the file changes. Declare the symbol in a header of your own to use it.
set(KOVRA_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedTextGenerate.cmake)

function(kovra_embed_text target symbol file)
  get_filename_component(file "${file}" ABSOLUTE)
  string(MAKE_C_IDENTIFIER "${symbol}" stem)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${stem}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DSYMBOL=${symbol} -P ${KOVRA_EMBED_TEXT_SCRIPT}
    DEPENDS "${file}" ${KOVRA_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${file} as ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()

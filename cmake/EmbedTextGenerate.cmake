# Run by kovra_embed_text at build time: writes OUTPUT, a C++ source defining SYMBOL as a
# std::string_view over the bytes of INPUT. Bytes are written as numbers, so no content can end
# or break the literal.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# one line of source per line of text, so the generated file stays readable in a diff
string(REPLACE "'\\x0a'," "'\\x0a',\n  " bytes "${bytes}")
string(LENGTH "${hex}" hex_length)
math(EXPR length "${hex_length} / 2")

if(SYMBOL MATCHES "^(.*)::([A-Za-z_][A-Za-z0-9_]*)$")
  set(namespace_open "namespace ${CMAKE_MATCH_1} {\n")
  set(namespace_close "}\n")
  set(name "${CMAKE_MATCH_2}")
else()
  set(namespace_open "")
  set(namespace_close "")
  set(name "${SYMBOL}")
endif()

file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n\n"
  "${namespace_open}"
  "namespace {\nconstexpr char kBytes[] = {\n  ${bytes}'\\0'};\n}  // namespace\n"
  "extern const std::string_view ${name};\n"
  "const std::string_view ${name}{kBytes, ${length}};\n"
  "${namespace_close}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# cmake -DOUTPUT=<file.cpp> -DSOURCES="name=path;…" -P embed_scripts.cmake
# Writes the script texts as raw string literals, so both shells carry them without a resource
# system of their own.
set(content "// Generated from the bridge's script files; do not edit.\n")
string(APPEND content "#include \"shell/common/bridge_sources.hpp\"\n\nnamespace brenvik_hub::shell_common {\n\n")
foreach(entry IN LISTS SOURCES)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" text)
  if(text MATCHES "\\)js_text\"")
    message(FATAL_ERROR "${path} contains the raw string's closing delimiter")
  endif()
  string(APPEND content "const std::string_view ${name} = R\"js_text(${text})js_text\";\n\n")
endforeach()
string(APPEND content "} // namespace brenvik_hub::shell_common\n")
file(WRITE "${OUTPUT}.new" "${content}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

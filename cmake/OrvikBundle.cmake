include_guard(GLOBAL)

# orvik_pack_bundle(<output.cpp> SYMBOL <function> ENTRIES <bundle/path=source>... [RAW <name=source>...] [DEPENDS <file-or-target>...])
# The entries travel through a list file so that paths with spaces survive; the generated
# source is the command's only OUTPUT and must be listed by the caller, never globbed.
function(orvik_pack_bundle output)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SYMBOL" "ENTRIES;RAW;DEPENDS")
  set(list_file ${output}.list)
  set(content "symbol ${arg_SYMBOL}\n")
  set(sources "")
  foreach(kind IN ITEMS ENTRIES RAW)
    if(kind STREQUAL "ENTRIES")
      set(word file)
    else()
      set(word raw)
    endif()
    foreach(entry IN LISTS arg_${kind})
      string(APPEND content "${word} ${entry}\n")
      string(REGEX REPLACE "^[^=]*=" "" src "${entry}")
      list(APPEND sources ${src})
    endforeach()
  endforeach()
  file(GENERATE OUTPUT ${list_file} CONTENT "${content}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND orvik_bundle_packer ${list_file} ${output}
    DEPENDS orvik_bundle_packer ${list_file} ${sources} ${arg_DEPENDS}
    COMMENT "Packing interface bundle into ${output}"
    VERBATIM)
endfunction()

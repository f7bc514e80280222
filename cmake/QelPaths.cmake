# qel_path_definitions(<target> NAME="text" ... [NAME=value ...])
#
# Like target_compile_definitions(<target> PRIVATE ...), for the texts that name places of this
# checkout or its build (folders, programs; generator expressions allowed). A text on the compile
# line would make every object of the target depend on where the checkout lies, so that a compiler
# cache could not serve it to another checkout. Instead a generated source defines a character
# array for each NAME and a generated header, included before every source of the target, makes
# NAME stand for it: NAME is then a `const char[]` (not a literal: write std::string(NAME) + "/x").
# Definitions whose value is not a quoted text are passed on as they are.
function(qel_path_definitions target)
  get_target_property(count ${target} QEL_PATH_DEFINITION_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_target_properties(${target} PROPERTIES QEL_PATH_DEFINITION_COUNT ${count})
  string(MAKE_C_IDENTIFIER "${target}_${count}" id)
  set(header "// Made by the build (qel_path_definitions): names of this checkout's places.\n#pragma once\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n")
  set(source "// Made by the build (qel_path_definitions).\n")
  set(plain "")
  set(any FALSE)
  foreach(definition IN LISTS ARGN)
    if(definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"(.*)\"$")
      set(symbol "qel_path_${id}_${CMAKE_MATCH_1}")
      string(APPEND header "extern const char ${symbol}[];\n#define ${CMAKE_MATCH_1} ${symbol}\n")
      string(APPEND source "const char ${symbol}[] = \"${CMAKE_MATCH_2}\";\n")
      set(any TRUE)
    else()
      list(APPEND plain "${definition}")
    endif()
  endforeach()
  if(plain)
    target_compile_definitions(${target} PRIVATE ${plain})
  endif()
  if(NOT any)
    return()
  endif()
  string(APPEND header "#ifdef __cplusplus\n}\n#endif\n")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/qelpaths)
  file(GENERATE OUTPUT ${dir}/${id}.h CONTENT "${header}")
  file(GENERATE OUTPUT ${dir}/${id}.cpp CONTENT "${source}")
  target_sources(${target} PRIVATE ${dir}/${id}.cpp)
  target_compile_options(${target} PRIVATE "SHELL:-include ${dir}/${id}.h")
endfunction()

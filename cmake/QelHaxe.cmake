# qel_haxe_movie(<target> OUTPUT <file.swf> MAIN <Class> HEADER <width:height:fps:colour>)
#
# A movie compiled with Haxe (ActionScript 3, SWF version 10) from <Class>.hx of the current
# source folder, made by the custom target <target>. Haxe is looked for once (QEL_HAXE): where
# it is missing, QEL_HAXE is false and the callers leave their movies out.
find_program(QEL_HAXE haxe)

function(qel_haxe_movie target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;MAIN;HEADER" "")
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${QEL_HAXE} -swf ${arg_OUTPUT} -swf-version 10 -swf-header ${arg_HEADER}
            -main ${arg_MAIN} -cp ${CMAKE_CURRENT_SOURCE_DIR}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${arg_MAIN}.hx VERBATIM)
  add_custom_target(${target} DEPENDS ${arg_OUTPUT})
endfunction()

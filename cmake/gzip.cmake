# Files compressed as Debian installs them: gzip -n -9 records neither the file's name nor its
# time, so the same file always gives the same bytes.
include_guard(GLOBAL)
find_program(GZIP gzip REQUIRED)

function(kestrin_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${GZIP} -n -9 -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM
  )
endfunction()

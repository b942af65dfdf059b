# Runs in cpack's staging folder before the package is made: strips the programs as Debian's own
# tools do, without the compiler's .comment and .note sections, which nothing reads.
if(NOT CPACK_ORVIK_STRIP)
  message(FATAL_ERROR "no strip program: CMAKE_STRIP was empty when the build was configured")
endif()
file(GLOB programs LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no programs to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CPACK_ORVIK_STRIP} --remove-section=.comment --remove-section=.note ${program}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}: ${status}")
  endif()
endforeach()

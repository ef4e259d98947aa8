# cmake -DCLANG_FORMAT=<clang-format> -DSOURCE=<file> -P unchanged_by_clang_format.cmake
# Fails when clang-format, with the .clang-format of the file's directory
# or above, would change the file.
execute_process(
  COMMAND ${CLANG_FORMAT} --style=file ${SOURCE}
  OUTPUT_VARIABLE formatted
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${CLANG_FORMAT} failed on ${SOURCE}")
endif()
file(READ ${SOURCE} original)
if(NOT formatted STREQUAL original)
  message(FATAL_ERROR "clang-format would change ${SOURCE}: run "
    "'clang-format -i ${SOURCE}' and check that its comments still read well")
endif()

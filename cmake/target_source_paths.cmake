# target_source_paths(<target> <variable>): the sources of target as
# absolute paths, so that another directory can compile them again (the
# fuzzers' instrumented copies, the unoptimised copy of the build-identity
# test) without listing them a second time.
function(target_source_paths target variable)
  get_target_property(directory ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  list(TRANSFORM sources PREPEND ${directory}/ REGEX "^[^/]")
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

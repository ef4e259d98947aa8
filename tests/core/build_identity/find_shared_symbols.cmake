# cmake -DNM=nm -DOBJECTS="a.o|b.o" [-DMATCHING=regex] -P find_shared_symbols.cmake
# Fails when one of the objects (those whose path matches MATCHING, when
# given) defines a symbol that the linker may merge with a copy from
# another object: weak (W, V), unique global (u) or indirect (i).  The
# per-target sources compile the same templates for different processors;
# a weak copy compiled for AVX-512 could be chosen by the linker for the
# baseline's callers, which then fault on processors without it.
# DW.ref.__gxx_personality_v0, the weak pointer to the C++ runtime's
# personality routine that exception tables refer to (instrumented builds
# emit it), holds data, the same in every object, and is not counted.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(scanned 0)
foreach(object IN LISTS objects)
  if(DEFINED MATCHING AND NOT object MATCHES "${MATCHING}")
    continue()
  endif()
  math(EXPR scanned "${scanned} + 1")
  execute_process(COMMAND ${NM} ${object}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]* [WVui] [^\n]*" shared "${symbols}")
  list(FILTER shared EXCLUDE REGEX " DW\\.ref\\.__gxx_personality_v0$")
  list(LENGTH shared count)
  if(count GREATER 0)
    list(SUBLIST shared 0 5 first)
    string(REPLACE ";" "\n" first "${first}")
    message(FATAL_ERROR "${object} defines ${count} weak, unique or indirect symbols, e.g.\n${first}")
  endif()
endforeach()
if(scanned EQUAL 0)
  message(FATAL_ERROR "no object to scan in ${OBJECTS}")
endif()
message(STATUS "${scanned} objects: no weak, unique or indirect symbol")

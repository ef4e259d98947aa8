# cmake -DOBJDUMP=objdump -DBINARY=lib.so -P find_fused_multiply_add.cmake
# Fails when the disassembly of BINARY holds a fused multiply-add
# (vfmadd*, vfmsub*, vfnmadd*, vfnmsub*, vfmaddsub*, vfmsubadd*, FMA4).
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${BINARY}
  OUTPUT_VARIABLE disassembly RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${BINARY}")
endif()
string(REGEX MATCHALL "[^\n]*\tv?fn?m(add|sub)[a-z0-9]*[ \t][^\n]*" fused "${disassembly}")
list(LENGTH fused count)
if(count GREATER 0)
  list(SUBLIST fused 0 5 first)
  string(REPLACE ";" "\n" first "${first}")
  message(FATAL_ERROR "${BINARY} contains ${count} fused multiply-add instructions, e.g.\n${first}")
endif()
message(STATUS "${BINARY}: no fused multiply-add")

# The floating-point discipline of the library's numerical code, set once
# for every target that computes results the library promises bit for bit
# (the routines and the solver layer).
#
# Every multiply and add is rounded separately: no contraction into fused
# multiply-adds and no value-changing optimisation.  The target stays
# baseline x86-64 (no -march): with FMA available, GCC's vectoriser fuses
# complex products even under -ffp-contract=off.  -fno-math-errno changes
# no value: it only lets sqrt compile to the bare instruction, without the
# library call that sets errno for a negative argument (nothing here
# promises anything about errno).
function(torvelin_numeric_flags target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra
    -ffp-contract=off
    -fno-fast-math
    -fno-math-errno
  )
endfunction()

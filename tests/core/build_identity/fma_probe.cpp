// One fused multiply-add, compiled for a target that has them; exists only
// to show that the scan of the library's machine code would find one.
__attribute__((target("fma"))) double fused_multiply_add(double a, double b,
                                                         double c)
{
  return __builtin_fma(a, b, c);
}

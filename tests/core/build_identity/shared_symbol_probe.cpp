// One weak symbol: an inline function outside an unnamed namespace whose
// address is taken, so that it is emitted as a weak definition; exists only
// to show that the scan of the per-target objects would find one.
namespace torvelin_probe {

inline int one_more(int x)
{
  return x + 1;
}

int (*address_of_one_more())(int)
{
  return one_more;
}

}  // namespace torvelin_probe

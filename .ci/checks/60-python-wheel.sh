#!/usr/bin/env bash
# The Python package as a user gets it: pip builds the wheel from a copy of
# the tree (the files git knows, as a fresh clone has them) with Debian's
# setuptools and no internet, installs it into a fresh virtual environment
# of Debian's /usr/bin/python3 (with its system packages: NumPy, pytest,
# Dask), and the Python tests run from another directory against the
# installed package: it must come from the environment, with the shared
# libraries inside it found through $ORIGIN, and no build tree on any path.
# Builds in a temporary directory (--build-dir is not used).
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib/common.sh"
parse_options "$@"
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "python wheel check: $*" >&2
  exit 1
}

mkdir "$work/source"
git -C "$top" ls-files -z --cached --others --exclude-standard \
  | (cd "$top" && xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$work/source"

"$python" -m venv --system-site-packages "$work/env"
CMAKE_BUILD_PARALLEL_LEVEL=$check_jobs "$work/env/bin/pip" wheel --no-build-isolation \
  --no-deps --no-index --quiet --wheel-dir "$work/wheels" "$work/source"
wheel=$(ls "$work"/wheels/torvelin-*.whl)
"$work/env/bin/pip" install --no-deps --no-index --quiet "$wheel"

# The wheel holds the extension and the libraries it loads, nothing else
# compiled.
"$python" - "$wheel" <<'PYTHON' || fail "the wheel's contents are wrong"
import sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
expected = {"torvelin/__init__.py", "torvelin/dask.py", "torvelin/torch.py",
            "torvelin/libTorvelinSolve.so.1",
            "torvelin/libTorvelin.so.1", "torvelin/libTorvelinRootCore.so.1"}
missing = expected - names
extensions = [n for n in names if n.startswith("torvelin/_torvelin.") and n.endswith(".so")]
if missing or len(extensions) != 1:
    sys.exit(f"missing {sorted(missing)}, extensions {extensions}, wheel has {sorted(names)}")
PYTHON

cd "$work"
env -u PYTHONPATH -u LD_LIBRARY_PATH PYTHONDONTWRITEBYTECODE=1 "$work/env/bin/python" - "$work/env" <<'PYTHON' \
  || fail "the installed package is not the one imported, or its libraries come from elsewhere"
import os, sys
import numpy, torvelin
package = os.path.dirname(torvelin.__file__)
assert package.startswith(sys.argv[1] + "/"), package
libraries = {line.split()[-1] for line in open("/proc/self/maps") if "libTorvelin" in line}
assert libraries and all(os.path.dirname(path) == package for path in libraries), libraries
numpy.testing.assert_array_equal(torvelin.eigvalsh(numpy.diag([3.0, 1.0, 2.0])), [1, 2, 3])
print(f"torvelin {torvelin.__version__} from {package}")
PYTHON

# The tests, copied out of the tree so that only the installed package can
# be imported, with the Dask, PyTorch and oscillation examples they run at the
# same place relative to them; one process per file, as CTest runs them
# (test_dask's cluster threads would otherwise count in test_out's memory
# measure).
mkdir -p "$work/copy/tests" "$work/copy/examples"
cp -r "$top/tests/python" "$work/copy/tests/python"
cp -r "$top/examples/dask" "$work/copy/examples/dask"
cp -r "$top/examples/torch" "$work/copy/examples/torch"
cp -r "$top/examples/oscillations" "$work/copy/examples/oscillations"
failed=()
for test_file in "$work"/copy/tests/python/test_*.py; do
  env -u PYTHONPATH -u LD_LIBRARY_PATH PYTHONDONTWRITEBYTECODE=1 \
    "$work/env/bin/python" -m pytest -q -p no:cacheprovider "$test_file" \
    || failed+=("$(basename "$test_file")")
done
[ ${#failed[@]} -eq 0 ] || fail "tests failed against the installed package: ${failed[*]}"

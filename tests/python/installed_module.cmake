# Installs the project into install_dir, moves the tree elsewhere (the install
# must be relocatable) and imports the module there with an empty
# LD_LIBRARY_PATH, so the only way to libTorvelin.so is the module's RPATH.
file(REMOVE_RECURSE ${install_dir} ${install_dir}-moved)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${build_dir} --prefix ${install_dir}
  OUTPUT_QUIET RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(RENAME ${install_dir} ${install_dir}-moved)

set(check [=[
import sys, numpy, torvelin
import importlib.util
for file in [torvelin.__file__, torvelin._torvelin.__file__,
             importlib.util.find_spec("torvelin.dask").origin]:  # found, not imported
    assert file.startswith(sys.argv[1] + "/"), file
maps = open("/proc/self/maps").read()
assert sys.argv[1] + "/" in maps and "libTorvelin.so" in maps
library = next(line.split()[-1] for line in maps.splitlines() if "libTorvelin.so" in line)
assert library.startswith(sys.argv[1]), library
numpy.testing.assert_array_equal(torvelin.eigvalsh(numpy.diag([3.0, 1.0, 2.0])), [1, 2, 3])
]=])
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
          PYTHONPATH=${install_dir}-moved/${module_dir} PYTHONDONTWRITEBYTECODE=1
          ${python} -c "${check}" ${install_dir}-moved
  RESULT_VARIABLE result)
file(REMOVE_RECURSE ${install_dir}-moved)
if(result)
  message(FATAL_ERROR "the installed module did not import or work: ${result}")
endif()

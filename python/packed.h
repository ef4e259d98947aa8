// The packed solver of the module torvelin (packed.cpp): the kernel of
// torvelin.eigh_packed and eigvalsh_packed (python/torvelin/_packed.py),
// added to the extension when it is imported.
#ifndef TORVELIN_PYTHON_PACKED_H
#define TORVELIN_PYTHON_PACKED_H

#include <pybind11/pybind11.h>

void add_packed_functions(pybind11::module_& module);

#endif

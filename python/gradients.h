// The gradient functions of the module torvelin (gradients.cpp):
// eigh_backward and eigvalsh_backward, added to the module when it is
// imported.
#ifndef TORVELIN_PYTHON_GRADIENTS_H
#define TORVELIN_PYTHON_GRADIENTS_H

#include <pybind11/pybind11.h>

void add_gradient_functions(pybind11::module_& module);

#endif

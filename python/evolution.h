// The evolution functions of the module torvelin (evolution.cpp):
// evolution and evolution_frechet, added to the module when it is imported.
#ifndef TORVELIN_PYTHON_EVOLUTION_H
#define TORVELIN_PYTHON_EVOLUTION_H

#include <pybind11/pybind11.h>

void add_evolution_functions(pybind11::module_& module);

#endif

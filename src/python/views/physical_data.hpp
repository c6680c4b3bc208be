#pragma once
// PhysicalData: the view of a plPXPhysical, and the PrpObject method that makes it.

#include "python/binding.hpp"

namespace tessaly::py {

PyTypeObject* create_physical_data_type();

// PrpObject.as_physical (METH_NOARGS).
PyObject* as_physical(PyObject* self, PyObject* unused);

}  // namespace tessaly::py

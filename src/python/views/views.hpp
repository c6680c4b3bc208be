#pragma once
// The typed views of a PrpObject: each view class and the PrpObject method
// that decodes an object into it.

#include "python/binding.hpp"

namespace tessaly::py {

PyTypeObject* create_scene_object_type();
PyTypeObject* create_mipmap_type();
PyTypeObject* create_material_type();
PyTypeObject* create_layer_type();
PyTypeObject* create_sound_info_type();
PyTypeObject* create_python_file_mod_type();
PyTypeObject* create_python_param_type();
PyTypeObject* create_responder_mod_type();

// PrpObject methods (METH_NOARGS).
PyObject* as_scene_object(PyObject* self, PyObject* unused);
PyObject* as_mipmap(PyObject* self, PyObject* unused);
PyObject* as_material(PyObject* self, PyObject* unused);
PyObject* as_layer(PyObject* self, PyObject* unused);
PyObject* as_sound(PyObject* self, PyObject* unused);
PyObject* as_python_file_mod(PyObject* self, PyObject* unused);
PyObject* as_responder(PyObject* self, PyObject* unused);

}  // namespace tessaly::py

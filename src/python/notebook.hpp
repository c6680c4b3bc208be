#pragma once
// What notebooks show of pages, objects and views: `_repr_html_` (and a texture's
// `_repr_png_`), made by the Python side of the package, tessaly_display.notebook.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessaly::py {

// tessaly_display.notebook.repr_html(self), or None when that module cannot be imported.
PyObject* repr_html(PyObject* self, PyObject*);
// tessaly_display.notebook.repr_png(self), or None when that module or Pillow cannot be imported.
PyObject* repr_png(PyObject* self, PyObject*);

inline constexpr const char kReprHtmlDoc[] =
    "_repr_html_($self)\n--\n\nThe object as HTML for notebooks: its attributes as a table, every text escaped.";
inline constexpr const char kReprPngDoc[] =
    "_repr_png_($self)\n--\n\nThe top level as PNG for notebooks, or None without Pillow.";

inline constexpr PyMethodDef kReprHtmlMethod = {"_repr_html_", repr_html, METH_NOARGS, kReprHtmlDoc};
inline constexpr PyMethodDef kReprPngMethod = {"_repr_png_", repr_png, METH_NOARGS, kReprPngDoc};

}  // namespace tessaly::py

"""Sphinx configuration of the documentation site: `./dev docs` builds it into build/docs/."""

import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(Path(__file__).parent / "_ext"))

import tessaly  # noqa: E402  (the installed module, whose version the site documents)

project = "tessaly"
release = version = tessaly.__version__
author = "the tessaly developers"
copyright = "the tessaly developers"

extensions = ["myst_parser", "sphinx.ext.autodoc", "tessaly_docs"]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_ext", "_static"]
myst_heading_anchors = 3
# Quotes stay as written: messages and texts are quoted exactly as the module gives them.
smartquotes = False

# The reference documents the module's every public name from the stub package (tessaly_docs.py says how);
# members keep the stub's order, which is the module's.
autodoc_member_order = "bysource"
autodoc_typehints = "signature"
autodoc_default_options = {"members": True, "undoc-members": True}
add_module_names = False

# Every cross-reference must resolve; the Python builtins and standard library the signatures name are
# not documented here (the site is built offline, without other projects' inventories).
nitpicky = True
nitpick_ignore_regex = [
    ("py:class", r"(int|str|bytes|float|bool|object|list|dict|tuple|memoryview|None|BaseException|ValueError|OSError)"),
    ("py:class", r"(?!tessaly\.)[a-z_]\w*(\.\w+)+"),  # a standard library module's class: os.PathLike
]

html_theme = "furo"
html_title = f"tessaly {release}"
# Code blocks wrap rather than scroll; screenshots link to themselves, full size (see tessaly.css).
html_static_path = ["_static"]
html_css_files = ["tessaly.css"]
html_copy_source = False
html_show_sourcelink = False
html_last_updated_fmt = None

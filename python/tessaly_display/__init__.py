"""How the module's objects are shown, for every front end that shows them: a view's attributes and
their values as JSON or as array summaries, an object's document, a texture's levels as PNG, and the
pictures notebooks show (`_repr_html_`, `_repr_png_`). The `tessaly` command, its viewer and the
module's notebook hooks import it; it imports nothing of theirs, and Pillow only when asked for a PNG."""

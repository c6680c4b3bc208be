"""Test support for tessaly: byte builders of pages, objects, logic objects
and physicals, realistic sample objects, the table of typed views, NaN-aware
float comparison, and the plain-Python models of the text readers.

    packing      integers, floats and safe strings as pages store them
    pages        keys, type groups, headers and whole pages
    objects      key references, the synched preamble, scene objects, mipmaps, materials, layers, sounds
    logic        messages, responders, Python file modifiers
    physics      physicals and their collision shapes
    samples      realistic objects of the decoded classes
    placing      objects placed on a page, ready for their views
    views        the table of typed views: method, view type, a sample object and its class
    mutations    slightly broken variants of valid bytes, drawn by hypothesis
    floats       comparison of decoded floats in which NaN equals NaN
    text_models  plain-Python models of the .age and .sdl readers
"""

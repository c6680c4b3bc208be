import array
import collections
import datetime
import decimal
import functools
import operator
import pathlib
import subprocess
import sys

import pytest

import tessaly
from tessaly_testing.pages import build_page

CLASSES = [
    "PrpFile", "PrpObject", "PageHeaderInfo", "SceneObject", "Mipmap", "Material", "Layer",
    "PythonFileMod", "PythonParam", "ResponderMod", "PhysicalData", "SoundInfo", "AgeFile",
    "PageEntry", "SdlFile", "SdlDescriptor", "SdlVariable",
]  # fmt: skip


def test_module_registers_classes_then_class_name_in_order():
    assert tessaly.__all__ == CLASSES + ["class_name"]
    assert tessaly.__doc__ == "tessaly Python module."
    assert not hasattr(tessaly, "ObjectIterator")
    assert all(isinstance(getattr(tessaly, name), type) for name in CLASSES)


@pytest.mark.parametrize("name", [n for n in CLASSES if n != "SdlFile"])
def test_classes_have_no_constructor(name):
    with pytest.raises(TypeError) as e:
        getattr(tessaly, name)()
    assert e.value.args == (f"No constructor defined for {name}",)


def test_iterator_has_no_constructor():
    iterator_type = type(iter(tessaly.PrpFile.from_bytes(_empty_page())))
    assert iterator_type.__name__ == "ObjectIterator"
    with pytest.raises(TypeError, match="^No constructor defined for ObjectIterator$"):
        iterator_type()


def test_class_docstrings():
    assert tessaly.PrpFile.__doc__ == "A loaded .prp (Plasma Resource Page) file."
    assert tessaly.PrpObject.__doc__ == "A single object in a PRP file."
    assert tessaly.AgeFile.__doc__ == "Parsed .age file."
    assert tessaly.SdlFile.__doc__ == "SDL state descriptor manager."
    assert tessaly.PageHeaderInfo.__doc__ is None


def test_classes_are_immutable_and_final():
    with pytest.raises(TypeError):
        tessaly.PrpFile.load = None
    with pytest.raises(TypeError):

        class Sub(tessaly.PrpFile):  # noqa: F841
            pass


@pytest.mark.parametrize(
    "member, signature, doc",
    [
        (tessaly.PrpFile.load, "(path)", "Load a PRP file from disk."),
        (tessaly.PrpFile.from_bytes, "(data)", "Load a PRP file from bytes."),
        (tessaly.PrpFile.objects, "($self)", "Get all objects as a list."),
        (tessaly.PrpFile.objects_of_type, "($self, class_type)", "Get objects by class type ID."),
        (
            tessaly.PrpFile.objects_by_name,
            "($self, class_name)",
            'Get objects by class type name (e.g., "plSceneObject", "plDrawableSpans").',
        ),
        (tessaly.PrpFile.count_by_type, "($self)", "Count objects by class type."),
        (tessaly.PrpFile.to_bytes, "($self)", "Serialize to bytes."),
        (tessaly.PrpFile.save, "($self, path)", "Save the PRP file to disk (byte-identical round-trip)."),
        (tessaly.class_name, "(class_type)", "Lookup class type names by ID."),
    ],
)
def test_method_signatures_and_docstrings(member, signature, doc):
    assert member.__text_signature__ == signature
    assert member.__doc__ == doc


@pytest.mark.parametrize(
    "cls, attribute, doc",
    [
        (tessaly.PrpFile, "header", "Get the page header info."),
        (tessaly.PrpFile, "age_name", "Age name from the page header."),
        (tessaly.PrpFile, "page_name", "Page name from the page header."),
        (tessaly.PrpObject, "name", "Object name."),
        (tessaly.PrpObject, "class_type", "Class type ID."),
        (tessaly.PrpObject, "class_name", "Human-readable class type name."),
        (tessaly.PrpObject, "object_id", "Object ID."),
        (tessaly.PrpObject, "location_sequence", "Location sequence number."),
        (tessaly.PrpObject, "data", "Raw object data as bytes."),
        (tessaly.PrpObject, "data_len", "Data length in bytes."),
        (tessaly.PageHeaderInfo, "version", None),
    ],
)
def test_attribute_docstrings(cls, attribute, doc):
    assert getattr(cls, attribute).__doc__ == doc


@pytest.mark.parametrize(
    "class_type, name",
    [
        (0, "plSceneNode"),
        (1, "plSceneObject"),
        (0x004C, "plDrawableSpans"),
        (0x0022, "UNUSED_plRandomTMModifier"),
        (0x013D, "pfConfirmationMgr"),
        (0x013E, "Unknown"),
        (0x01FF, "Unknown"),
        (0x0200, "plObjRefMsg"),
        (0x03C1, "plAvatarSpawnNotifyMsg"),
        (0x03C2, "Unknown"),
        (0x0419, "Unknown"),
        (0x041A, "plVaultGameServerInitializationTask"),
        (0x04A0, "plAIGoToGoalMsg"),
        (0x04A1, "Unknown"),
        (65535, "Unknown"),
        (True, "plSceneObject"),
    ],
)
def test_class_name(class_type, name):
    assert tessaly.class_name(class_type) == name
    assert tessaly.class_name(class_type=class_type) == name


def test_class_name_table_shape():
    names = [tessaly.class_name(i) for i in range(0x04A1)]
    named = [n for n in names if n != "Unknown"]
    assert len(named) == 903 and len(set(named)) == 903


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((-1,), {}, OverflowError, "out of range integral type conversion attempted"),
        ((65536,), {}, OverflowError, "out of range integral type conversion attempted"),
        ((Index(70000),), {}, OverflowError, "out of range integral type conversion attempted"),
        ((2**80,), {}, OverflowError, "Python int too large to convert to C long"),
        (("1",), {}, TypeError, "argument 'class_type': 'str' object cannot be interpreted as an integer"),
        ((1.0,), {}, TypeError, "argument 'class_type': 'float' object cannot be interpreted as an integer"),
        ((), {}, TypeError, "class_name() missing 1 required positional argument: 'class_type'"),
        ((1, 2), {}, TypeError, "class_name() takes 1 positional arguments but 2 were given"),
        ((), {"id": 1}, TypeError, "class_name() got an unexpected keyword argument 'id'"),
        ((1,), {"class_type": 1}, TypeError, "class_name() got multiple values for argument 'class_type'"),
    ],
)
def test_class_name_argument_errors(args, kwargs, error, message):
    with pytest.raises(error) as e:
        tessaly.class_name(*args, **kwargs)
    assert type(e.value) is error and e.value.args == (message,)


def test_class_name_accepts_index_protocol():
    assert tessaly.class_name(Index(7)) == "hsGMaterial"


def test_reimport_returns_the_same_module():
    del sys.modules["tessaly"]
    try:
        import tessaly as again

        assert again is tessaly
    finally:
        sys.modules["tessaly"] = tessaly


def test_second_interpreter_is_refused():
    code = (
        "import tessaly, _testcapi\n"
        "status = _testcapi.run_in_subinterp("
        "'import sys\\n"
        "try:\\n import tessaly\\n"
        "except ImportError as e:\\n print(type(e).__name__, e, flush=True)')\n"
        "print(status)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.splitlines() == ["ImportError tessaly does not support sub-interpreters", "0"]


def _empty_page() -> bytes:
    return build_page([])


class _LocalClass:
    pass


@pytest.mark.parametrize(
    "value",
    [
        1.5,
        None,
        _LocalClass(),
        pathlib.Path("."),
        collections.OrderedDict(),
        datetime.date(2020, 1, 1),
        decimal.Decimal(1),
        functools.partial(print),
        array.array("b"),
        tessaly.SdlFile(),
    ],
    ids=lambda v: type(v).__name__,
)
def test_conversion_messages_name_types_as_the_interpreter_does(value):
    """Builtins by their bare name, classes defined in Python by theirs, types
    defined in C elsewhere with their module: the interpreter's own words."""
    with pytest.raises(TypeError) as interpreter:
        operator.index(value)
    name = str(interpreter.value).split("'")[1]
    with pytest.raises(TypeError) as ours:
        tessaly.PrpFile.load(value)
    assert ours.value.args == (f"argument 'path': '{name}' object cannot be converted to 'str'",)


def test_class_names_are_every_named_class_read_only():
    named = {i: tessaly.class_name(i) for i in range(0x10000) if tessaly.class_name(i) != "Unknown"}
    assert dict(tessaly.CLASS_NAMES) == named
    assert list(tessaly.CLASS_NAMES) == sorted(named)
    assert (tessaly.CLASS_NAMES[0x0004], tessaly.CLASS_NAMES[0x0049]) == ("plMipmap", "plWin32Sound")
    assert 0x013E not in tessaly.CLASS_NAMES and 0x04A1 not in tessaly.CLASS_NAMES
    assert "CLASS_NAMES" not in tessaly.__all__
    with pytest.raises(TypeError):
        tessaly.CLASS_NAMES[0x013E] = "plThing"  # type: ignore[index]

"""tessaly Python module."""

from collections.abc import Iterator
from typing import final

__all__ = [
    "PrpFile",
    "PrpObject",
    "PageHeaderInfo",
    "SceneObject",
    "Mipmap",
    "Material",
    "Layer",
    "PythonFileMod",
    "PythonParam",
    "ResponderMod",
    "PhysicalData",
    "SoundInfo",
    "AgeFile",
    "PageEntry",
    "SdlFile",
    "SdlDescriptor",
    "SdlVariable",
    "class_name",
]

def class_name(class_type: int) -> str:
    """Lookup class type names by ID."""

@final
class PageHeaderInfo:
    @property
    def version(self) -> int: ...
    @property
    def sequence_number(self) -> int: ...
    @property
    def flags(self) -> int: ...
    @property
    def age_name(self) -> str: ...
    @property
    def page_name(self) -> str: ...
    @property
    def major_version(self) -> int: ...
    @property
    def checksum(self) -> int: ...
    @property
    def data_start(self) -> int: ...
    @property
    def index_start(self) -> int: ...

@final
class PrpObject:
    """A single object in a PRP file."""

    @property
    def name(self) -> str:
        """Object name."""
    @property
    def class_type(self) -> int:
        """Class type ID."""
    @property
    def class_name(self) -> str:
        """Human-readable class type name."""
    @property
    def object_id(self) -> int:
        """Object ID."""
    @property
    def location_sequence(self) -> int:
        """Location sequence number."""
    @property
    def data(self) -> bytes | None:
        """Raw object data as bytes."""
    @property
    def data_len(self) -> int:
        """Data length in bytes."""

@final
class PrpFile:
    """A loaded .prp (Plasma Resource Page) file."""

    @staticmethod
    def load(path: str) -> PrpFile:
        """Load a PRP file from disk."""
    @staticmethod
    def from_bytes(data: bytes) -> PrpFile:
        """Load a PRP file from bytes."""
    @property
    def header(self) -> PageHeaderInfo:
        """Get the page header info."""
    @property
    def age_name(self) -> str:
        """Age name from the page header."""
    @property
    def page_name(self) -> str:
        """Page name from the page header."""
    def objects(self) -> list[PrpObject]:
        """Get all objects as a list."""
    def objects_of_type(self, class_type: int) -> list[PrpObject]:
        """Get objects by class type ID."""
    def objects_by_name(self, class_name: str) -> list[PrpObject]:
        """Get objects by class type name (e.g., "plSceneObject", "plDrawableSpans")."""
    def count_by_type(self) -> dict[str, int]:
        """Count objects by class type."""
    def to_bytes(self) -> bytes:
        """Serialize to bytes."""
    def save(self, path: str) -> None:
        """Save the PRP file to disk (byte-identical round-trip)."""
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[PrpObject]: ...

@final
class SceneObject: ...

@final
class Mipmap: ...

@final
class Material: ...

@final
class Layer: ...

@final
class PythonFileMod: ...

@final
class PythonParam: ...

@final
class ResponderMod: ...

@final
class PhysicalData: ...

@final
class SoundInfo: ...

@final
class AgeFile:
    """Parsed .age file."""

@final
class PageEntry: ...

@final
class SdlFile:
    """SDL state descriptor manager."""

    def __init__(self) -> None: ...

@final
class SdlDescriptor: ...

@final
class SdlVariable: ...

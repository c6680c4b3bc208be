"""tessaly Python module."""

from collections.abc import Iterable, Iterator, Mapping
from os import PathLike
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

__version__: str
# Every named class, class id to the name class_name gives; read-only.
CLASS_NAMES: Mapping[int, str]
# Each class that PrpObject.view() shows, class id to the name of its view's type; read-only.
VIEW_CLASSES: Mapping[int, str]

def class_name(class_type: int) -> str:
    """Lookup class type names by ID."""

class DecodeError(ValueError):
    """An object's bytes do not decode into its typed view.

    offset is where the failing read started within the object's bytes, or None."""

    offset: int | None

class PageError(OSError):
    """A page cannot be read or written.

    offset is where the failing read started within the page, or None."""

    offset: int | None

class PageNotFoundError(PageError, FileNotFoundError):
    """A page file that does not exist."""

class PagePermissionError(PageError, PermissionError):
    """A page file that may not be read or written."""

class PageIsADirectoryError(PageError, IsADirectoryError):
    """A page path that names a folder."""

class InternalError(BaseException):
    """An unexpected internal failure of the tessaly module."""

@final
class Key:
    """A reference to an object: its location, class, id and name."""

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
    def location_flags(self) -> int:
        """Location flags."""
    @property
    def load_mask(self) -> int | None:
        """Stored load mask byte, or None when none is stored."""
    @property
    def clone_id(self) -> int:
        """Clone ID (0 when not a clone)."""
    @property
    def clone_player_id(self) -> int:
        """Clone player ID (0 when not a clone)."""
    def __eq__(self, value: object, /) -> bool: ...
    def __ne__(self, value: object, /) -> bool: ...
    def __hash__(self) -> int: ...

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
    @property
    def key(self) -> Key:
        """The object's own key, from the page's index."""
    def as_scene_object(self) -> SceneObject:
        """Parse as a SceneObject (if class_type matches)."""
    def as_mipmap(self) -> Mipmap:
        """Parse as a Mipmap texture."""
    def as_material(self) -> Material:
        """Parse as a Material (hsGMaterial)."""
    def as_layer(self) -> Layer:
        """Parse as a Layer (plLayer)."""
    def as_python_file_mod(self) -> PythonFileMod:
        """Parse as a PythonFileMod."""
    def as_responder(self) -> ResponderMod:
        """Parse as a ResponderModifier."""
    def as_physical(self) -> PhysicalData:
        """Parse as a plPXPhysical."""
    def as_sound(self) -> SoundInfo:
        """Parse as a plWin32Sound."""
    def view(
        self,
    ) -> SceneObject | Mipmap | Material | Layer | PythonFileMod | ResponderMod | PhysicalData | SoundInfo | None:
        """Parse with the typed view of the object's class, or return None for a class without one."""
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""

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
    @property
    def path(self) -> str | None:
        """Path the page was loaded from (None when loaded from bytes)."""
    def objects(self) -> list[PrpObject]:
        """Get all objects as a list."""
    def objects_of_type(self, class_type: int) -> list[PrpObject]:
        """Get objects by class type ID."""
    def objects_by_name(self, class_name: str) -> list[PrpObject]:
        """Get objects by class type name (e.g., "plSceneObject", "plDrawableSpans")."""
    def find(self, name: str, class_type: int | str | None = None) -> list[PrpObject]:
        """Get the objects with this exact name, optionally of one class (type ID or name), in index order."""
    def resolve(self, key: Key | None) -> PrpObject | None:
        """Get the object of this page that a Key refers to, or None when it refers to another page or to no object."""
    def count_by_type(self) -> dict[str, int]:
        """Count objects by class type."""
    def to_bytes(self) -> bytes:
        """Serialize to bytes."""
    def save(self, path: str) -> None:
        """Save the PRP file to disk (byte-identical round-trip)."""
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[PrpObject]: ...
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""

@final
class SceneObject:
    @property
    def name(self) -> str: ...
    @property
    def draw_interface_names(self) -> list[str]: ...
    @property
    def coord_interface_name(self) -> str | None: ...
    @property
    def modifier_names(self) -> list[str]: ...
    @property
    def key(self) -> Key | None:
        """The object's own key, or None for a null one."""
    @property
    def draw_interface(self) -> Key | None:
        """Draw interface, or None."""
    @property
    def sim_interface(self) -> Key | None:
        """Simulation interface, or None."""
    @property
    def coord_interface(self) -> Key | None:
        """Coordinate interface, or None."""
    @property
    def audio_interface(self) -> Key | None:
        """Audio interface, or None."""
    @property
    def generic_interfaces(self) -> list[Key | None]:
        """Generic interfaces in stored order; None for a null reference."""
    @property
    def modifiers(self) -> list[Key | None]:
        """Modifiers in stored order; None for a null reference."""
    @property
    def scene_node(self) -> Key | None:
        """The scene node the object belongs to, or None."""
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""

@final
class Mipmap:
    @property
    def name(self) -> str: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def num_levels(self) -> int: ...
    @property
    def compression_type(self) -> int: ...
    @property
    def dxt_type(self) -> int: ...
    @property
    def total_size(self) -> int: ...
    @property
    def pixel_data(self) -> bytes: ...
    @property
    def key(self) -> Key | None:
        """The object's own key, or None for a null one."""
    def to_dds(self) -> bytes:
        """The texture as the bytes of a DDS file with every stored level (DXT1, DXT5 or 32-bit ARGB).
        Raises ValueError when the format or the stored sizes do not allow one."""
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""
    def _repr_png_(self) -> bytes | None:
        """The top level as PNG for notebooks, or None without Pillow."""

@final
class Material:
    @property
    def layer_names(self) -> list[str]: ...
    @property
    def key(self) -> Key | None:
        """The object's own key, or None for a null one."""
    @property
    def layers(self) -> list[Key | None]:
        """Layers in stored order; None for a null reference."""
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""

@final
class Layer:
    @property
    def name(self) -> str: ...
    @property
    def texture_name(self) -> str | None: ...
    @property
    def blend_flags(self) -> int: ...
    @property
    def shade_flags(self) -> int: ...
    @property
    def misc_flags(self) -> int: ...
    @property
    def z_flags(self) -> int: ...
    @property
    def uv_channel(self) -> int: ...
    @property
    def opacity(self) -> float: ...
    @property
    def preshade_color(self) -> list[float]: ...
    @property
    def runtime_color(self) -> list[float]: ...
    @property
    def ambient_color(self) -> list[float]: ...
    @property
    def specular_color(self) -> list[float]: ...
    @property
    def key(self) -> Key | None:
        """The object's own key, or None for a null one."""
    @property
    def texture(self) -> Key | None:
        """Texture, or None."""
    @property
    def matrix(self) -> list[float] | None:
        """The 16 stored matrix values, or None when none is stored."""
    @property
    def uv_source(self) -> int:
        """UV source word as stored; uv_channel is its low byte."""
    @property
    def clamp_flags(self) -> int:
        """Clamp flags (the second state word)."""
    @property
    def underlay(self) -> Key | None:
        """The layer this one lies over, or None."""
    @property
    def lod_bias(self) -> float:
        """LOD bias."""
    @property
    def specular_power(self) -> float:
        """Specular power."""
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""

@final
class PythonFileMod:
    @property
    def name(self) -> str: ...
    @property
    def python_file(self) -> str: ...
    @property
    def receiver_names(self) -> list[str]: ...
    @property
    def params(self) -> list[PythonParam]: ...
    @property
    def key(self) -> Key | None:
        """The object's own key, or None for a null one."""
    @property
    def receivers(self) -> list[Key | None]:
        """Receivers in stored order, None for a null reference."""
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""

@final
class PythonParam:
    @property
    def id(self) -> int: ...
    @property
    def param_type(self) -> str: ...
    @property
    def value(self) -> str: ...
    @property
    def kind(self) -> str:
        """Value kind: "Int", "Float", "Bool", "String", "Key" or "None"."""
    @property
    def typed_value(self) -> int | float | bool | str | Key | None:
        """The value as a Python value; None for a null key and for the "None" kind."""

@final
class ResponderMod:
    @property
    def name(self) -> str: ...
    @property
    def num_states(self) -> int: ...
    @property
    def cur_state(self) -> int: ...
    @property
    def enabled(self) -> bool: ...
    @property
    def key(self) -> Key | None:
        """The responder's own key, or None when it is null."""
    @property
    def states(self) -> list[ResponderState]:
        """The states with their commands; after an early stop, those read before it."""
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""

@final
class ResponderState:
    """One state of a responder: its two stored bytes and its commands."""

    @property
    def state_byte_1(self) -> int:
        """The first stored byte of the state."""
    @property
    def state_byte_2(self) -> int:
        """The second stored byte of the state."""
    @property
    def commands(self) -> list[ResponderCommand]:
        """The state's commands, in stored order."""

@final
class ResponderCommand:
    """One command of a responder state: a stored message and the fields its class fills; the others are None."""

    @property
    def class_type(self) -> int:
        """Class type ID of the command's message."""
    @property
    def class_name(self) -> str:
        """Human-readable class type name of the command's message."""
    @property
    def receivers(self) -> list[Key]:
        """The message's receivers; null references are left out."""
    @property
    def notify_receivers(self) -> list[Key] | None:
        """A notify message's receivers, else None."""
    @property
    def callbacks(self) -> list[OneShotCallback] | None:
        """A one-shot message's callbacks, else None."""
    @property
    def anim_name(self) -> str | None:
        """The animation an animation or AG command names, else None."""
    @property
    def anim_bits(self) -> int | None:
        """First word of an animation command's command bits, else None."""
    @property
    def sound_bits(self) -> int | None:
        """First word of a sound message's command bits, else None."""
    @property
    def sound_value(self) -> int | None:
        """A sound message's stored value, else None."""
    @property
    def timer_value(self) -> int | None:
        """A timer callback's stored value, else None."""
    @property
    def timer_float(self) -> float | None:
        """A timer callback's time, else None."""
    @property
    def enable_bits(self) -> int | None:
        """First word of an enable message's command bits, else None."""
    @property
    def trailing_byte(self) -> int:
        """The byte stored after the message."""

@final
class OneShotCallback:
    """One callback of a one-shot command: a marker, a key and a user value."""

    @property
    def marker(self) -> str:
        """The marker text."""
    @property
    def key(self) -> Key | None:
        """The callback's receiver, or None for a null reference."""
    @property
    def user(self) -> int:
        """The stored user value."""

@final
class PhysicalData:
    @property
    def name(self) -> str: ...
    @property
    def mass(self) -> float: ...
    @property
    def friction(self) -> float: ...
    @property
    def restitution(self) -> float: ...
    @property
    def group(self) -> str: ...
    @property
    def bounds_type(self) -> str: ...
    @property
    def num_verts(self) -> int: ...
    @property
    def num_faces(self) -> int: ...
    @property
    def key(self) -> Key | None:
        """The physical's own key, or None when it is null."""
    @property
    def flags32(self) -> int:
        """The stored 32-bit flags."""
    @property
    def flags16(self) -> int:
        """The stored 16-bit flags."""
    @property
    def position(self) -> list[float]:
        """Position: [x, y, z]."""
    @property
    def rotation(self) -> list[float]:
        """Rotation quaternion: [x, y, z, w]; an all-zero one reads as the identity."""
    @property
    def radius(self) -> float | None:
        """A sphere's radius, else None."""
    @property
    def extents(self) -> list[float] | None:
        """A box's extents: [x, y, z], else None."""
    @property
    def offset(self) -> list[float] | None:
        """A sphere's or box's offset: [x, y, z], else None."""
    @property
    def vertices(self) -> memoryview:
        """Hull or mesh vertices: a read-only float32 memoryview, shape (num_verts, 3); empty for other shapes."""
    @property
    def indices(self) -> memoryview:
        """Mesh triangles as vertex indices: a read-only uint32 memoryview, shape (num_faces, 3); else empty."""
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""

@final
class SoundInfo:
    @property
    def name(self) -> str: ...
    @property
    def sound_file(self) -> str: ...
    @property
    def volume(self) -> float: ...
    @property
    def is_3d(self) -> bool: ...
    @property
    def auto_start(self) -> bool: ...
    @property
    def looping(self) -> bool: ...
    @property
    def min_distance(self) -> float: ...
    @property
    def max_distance(self) -> float: ...
    @property
    def key(self) -> Key | None:
        """The object's own key, or None for a null one."""
    @property
    def buffer(self) -> Key | None:
        """Sound buffer, or None."""
    @property
    def first_reference(self) -> Key | None:
        """The reference stored before the buffer's, or None."""
    def _repr_html_(self) -> str | None:
        """The object as HTML for notebooks: its attributes as a table, every text escaped."""

@final
class AgeFile:
    """Parsed .age file."""

    @staticmethod
    def load(path: str) -> AgeFile:
        """Load an .age file from disk."""
    @staticmethod
    def parse(age_name: str, content: str) -> AgeFile:
        """Parse .age content string."""
    def prp_filename(self, page_name: str) -> str | None:
        """Get the .prp filename for a page."""
    @property
    def age_name(self) -> str: ...
    @property
    def sequence_prefix(self) -> int: ...
    @property
    def max_capacity(self) -> int: ...
    @property
    def day_length(self) -> float: ...
    @property
    def pages(self) -> list[PageEntry]: ...

@final
class PageEntry:
    @property
    def name(self) -> str: ...
    @property
    def seq_suffix(self) -> int: ...
    @property
    def flags(self) -> int: ...
    @property
    def auto_load(self) -> bool: ...

@final
class SdlFile:
    """SDL state descriptor manager."""

    def __init__(self) -> None: ...
    def load_file(self, path: str) -> int:
        """Load a single .sdl file."""
    def load_directory(self, path: str) -> int:
        """Load all .sdl files from a directory."""
    def find(self, name: str, version: int) -> SdlDescriptor | None:
        """Find a descriptor by name. Returns None if not found."""
    def descriptors(self) -> list[SdlDescriptor]:
        """Every loaded descriptor, in load order, duplicates included."""
    def versions(self, name: str) -> list[int]:
        """The versions loaded for a name, ascending, each once."""
    def __len__(self) -> int: ...

@final
class SdlDescriptor:
    @property
    def name(self) -> str: ...
    @property
    def version(self) -> int: ...
    @property
    def variables(self) -> list[SdlVariable]: ...

@final
class SdlVariable:
    @property
    def name(self) -> str: ...
    @property
    def var_type(self) -> str: ...
    @property
    def count(self) -> int: ...
    @property
    def default_value(self) -> str | None: ...

@final
class PageSet:
    """A set of loaded pages, with the references between them."""

    def __new__(cls, pages: Iterable[PrpFile]) -> PageSet: ...
    @staticmethod
    def load_directory(path: str | PathLike[str]) -> PageSet:
        """Load every .prp file of a folder (not its subfolders), in name order."""
    @staticmethod
    def load_age(path: str | PathLike[str]) -> PageSet:
        """Load the pages an .age file lists, in its order, from the folder beside it.

        Each page is the file prp_filename names or, failing that, the first file of the folder whose name differs
        from it only in case, compared as Windows file systems compare names (simple case folding: Ärger matches
        ÄRGER, Straße does not match STRASSE). A listed page name that holds a path separator (/ or \\), a colon
        or a NUL is no file name: that page fails with PageError '"<name>" is not a file name'."""
    @staticmethod
    def load_install(path: str | PathLike[str]) -> PageSet:
        """Load every page of an install as one set: a folder holding a dat folder (its name in any case), whose .prp
        files load as load_directory loads a folder's and whose .age files are ages. An sdl folder beside it is not read
        (Install.sdl names it). To go through a large install one age at a time, see Install."""
    @property
    def pages(self) -> list[PrpFile]:
        """The loaded pages, in load order."""
    @property
    def age(self) -> AgeFile | None:
        """The AgeFile the pages were listed by, or None."""
    @property
    def ages(self) -> list[AgeFile]:
        """The AgeFiles the set was loaded with: every .age file of the folder or install that reads, in name order; the
        one of load_age or Install.load_age; none for PageSet(pages)."""
    @property
    def install(self) -> Install | None:
        """The Install whose other pages' keys the set resolves with (Install.load_age, Install.load_unlisted), or
        None."""
    @property
    def failures(self) -> list[tuple[str, PageError]]:
        """(path, exception) of each page that did not load."""
    def page_at(self, location_sequence: int) -> PrpFile | None:
        """Get the page whose header names this location sequence number, or None."""
    def resolve(self, key: Key | None) -> PrpObject | None:
        """Get the object a Key refers to, in the page of the set its location names, or None."""
    def find(self, name: str, class_type: int | str | None = None) -> list[PrpObject]:
        """Get the objects with this exact name, optionally of one class (type ID or name), pages in load order."""
    def references(self, obj: PrpObject) -> list[Reference]:
        """Get the references an object's view holds, in the order of its attributes.

        For an object of a class without a view: the keys of the set found in its bytes after its own key, in offset
        order."""
    def referrers(self, target: PrpObject | Key) -> list[Reference]:
        """Get every reference of the set that resolves to this object (a PrpObject or a Key)."""
    def dangling(self) -> list[Reference]:
        """Get every reference into a page of the set that resolves to no object."""
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[PrpFile]: ...
    # The `tessaly` command's own: the place in the set of the page an object was listed from, and what
    # `tessaly check` finds of the objects and pages (problems, duplicates, unchecked pages, dangling
    # references, location mismatches), each naming its page by its place in the set.
    def _page_of(self, obj: PrpObject, /) -> int | None: ...
    def _check_objects(
        self,
    ) -> tuple[
        list[tuple[str, int, str, str, str, int | None]],
        list[tuple[int, str, str, list[int]]],
        list[int],
        list[tuple[int, str, str, str, Key]],
        list[tuple[int, int, int, int]],
    ]: ...

@final
class Reference:
    """A reference from an object's view, or found in its bytes, to another object."""

    @property
    def source(self) -> PrpObject:
        """The object whose view holds the reference."""
    @property
    def field(self) -> str:
        """The attribute path on the source's view, e.g. modifiers[1]; data[0x1a] for a key found in its bytes."""
    @property
    def key(self) -> Key:
        """The Key the reference holds."""
    @property
    def target(self) -> PrpObject | None:
        """The object of the set the key resolves to, or None."""
    @property
    def external(self) -> bool:
        """Whether the key's location is no page of the set (nor of its install)."""
    @property
    def decoded(self) -> bool:
        """Whether the source's view holds the reference (False: found in the bytes of an object without a view)."""
    @property
    def elsewhere(self) -> bool:
        """Whether the key names an object of a page of the set's install that the set does not hold (target is then
        None)."""

@final
class Install:
    """An install's ages, read one at a time with the keys of all its pages known."""

    @staticmethod
    def load(path: str | PathLike[str]) -> Install:
        """Read an install: a folder holding a dat folder (its name in any case), whose .age files and pages it lists,
        and the key index of every page (not the objects' bytes), so that a set of one age's pages resolves keys into
        the others. An sdl folder (any case) beside dat is named by sdl; nothing is read from it."""
    @property
    def path(self) -> str:
        """The install's folder, as given."""
    @property
    def dat(self) -> str:
        """The path of its dat folder."""
    @property
    def sdl(self) -> str | None:
        """The path of its sdl folder (the registry of its state descriptors), or None."""
    @property
    def ages(self) -> list[AgeFile]:
        """The AgeFiles of the dat folder's .age files that read, in name order."""
    @property
    def age_paths(self) -> list[str]:
        """The path of each of ages."""
    @property
    def unlisted(self) -> list[str]:
        """The paths of the dat folder's pages that no .age file lists, in name order."""
    def load_age(self, index: int) -> PageSet:
        """Load the pages the age at this place of ages lists, as PageSet.load_age does; references into the install's
        other pages resolve elsewhere (Reference.elsewhere) or dangle."""
    def load_unlisted(self) -> PageSet:
        """Load the pages of the dat folder that no .age file lists, in name order, as one set resolving into the
        install's other pages as load_age's sets do."""

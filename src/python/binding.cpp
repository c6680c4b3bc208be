#include "python/binding.hpp"

#include <vector>

#include "util/float_text.hpp"
#include "util/text.hpp"

namespace tessaly::py {

namespace {
// ReprText::fixed writes texts of up to this many decimals on the stack.
constexpr int kMostReprDecimals = 8;
}  // namespace

// Most names need no escape: they are copied between the quotes as they are.
ReprText& ReprText::quoted(std::string_view text) {
    if (text::unescaped_prefix(text) == text.size()) return *this << "\"" << text << "\"";
    return *this << text::quoted(text);
}

ReprText& ReprText::fixed(double value, int decimals) {
    // Written on the stack, then appended: room for the longest text (309 integer digits) is more
    // than the buffer holds, and a stored setting's text is a few bytes long.
    char text[text::fixed_room(kMostReprDecimals)];
    if (decimals > kMostReprDecimals) return *this << text::fixed(value, decimals);
    return *this << std::string_view(text, text::fixed_to(text, value, decimals));
}

char* ReprText::extend(std::size_t n) {
    if (!spilled_ && n <= kRoom - used_) {
        used_ += n;
        return room_ + used_ - n;
    }
    if (!spilled_) {
        long_text_.assign(room_, used_);
        spilled_ = true;
    }
    long_text_.resize(long_text_.size() + n);
    return long_text_.data() + long_text_.size() - n;
}

void ReprText::truncate(std::size_t length) {
    if (spilled_) {
        long_text_.resize(length);
    } else {
        used_ = length;
    }
}

namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(std::span<const char* const> names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2) {
                out += " and ";
            } else {
                // For three names, i = 1 gives ", " and i = 2, the last, gives ", and ".
                out += i + 1 == names.size() ? ", and " : ", ";
            }
        }
        out += '\'';
        out += names[i];
        out += '\'';
    }
    return out;
}

// The contents of a bytes object.
std::string bytes_of(PyObject* bytes) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes, &data, &size) != 0) return {};
    // The explicit length keeps NUL bytes inside the contents, which would otherwise end the
    // string early.
    return std::string(data, static_cast<std::size_t>(size));
}

// Callers ignore the null result and return nullopt. An int passed where a str is wanted gives
// "argument 'name': 'int' object cannot be converted to 'str'".
PyObject* conversion_error(PyObject* value, const char* name, const char* expected) {
    return raise(PyExc_TypeError, std::string("argument '") + name + "': '" + type_name(value) +
                                      "' object cannot be converted to '" + expected + "'");
}

// The attribute `name` of `type` as UTF-8, or "" when it cannot be had.
std::string text_attribute(PyObject* type, const char* name) {
    Ref value = Ref::steal(PyObject_GetAttrString(type, name));
    Py_ssize_t size = 0;
    const char* text = value && PyUnicode_Check(value.get()) ? PyUnicode_AsUTF8AndSize(value.get(), &size) : nullptr;
    if (!text) {
        // The caller goes on to build a message, so a failed lookup must not leave its own
        // exception pending. For an attribute that is not a str there is nothing to clear, which
        // does no harm.
        PyErr_Clear();
        return {};
    }
    // Copied because the UTF-8 buffer belongs to the str, which may go away with `value`.
    return std::string(text, static_cast<std::size_t>(size));
}

}  // namespace

// The interpreter names a type by its tp_name, which the limited API hides.
// It is "module.Name" for types defined in C outside builtins (static types,
// and heap types from specs, which are immutable), and the bare name for
// classes defined in Python (mutable heap types) and for builtins.
std::string type_name(PyObject* value) {
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    const unsigned long flags = PyType_GetFlags(Py_TYPE(value));
    std::string name = text_attribute(type, "__name__");
    const bool python_class = (flags & Py_TPFLAGS_HEAPTYPE) && !(flags & Py_TPFLAGS_IMMUTABLETYPE);
    if (python_class) return name;
    const std::string module = text_attribute(type, "__module__");
    // For a date object, "datetime" and "date" join to "datetime.date"; an int stays "int".
    return module.empty() || module == "builtins" ? name : module + "." + name;
}

PyObject* raise(PyObject* type, std::string_view message) {
    if (!type) return nullptr;  // creating the type failed; its error is set
    // Malformed UTF-8 becomes replacement characters, so the wanted exception is still raised. If
    // the str cannot be made at all, that error stays set instead.
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) PyErr_SetObject(type, text.get());
    return nullptr;
}

// Passes on the message alone; raise_decode_error and raise_page_error also keep the error's
// offset.
PyObject* raise(PyObject* type, const Error& error) { return raise(type, std::string_view(error.message)); }

PyObject* new_str(std::string_view utf8) {
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
}

bool parse_args(const char* display, std::span<const char* const> names, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, std::span<PyObject*> out) {
    // Requiring every name also selects the fixed-count wording of the "takes" message.
    return parse_args(display, names, names.size(), args, nargs, kwnames, out);
}

// Positionals fill the slots from the left, keywords fill theirs by name, and a last pass looks
// for required slots still null. This order decides which error a call with several mistakes gets.
// `out` needs room for names.size() entries, and `required` must not exceed that number.
bool parse_args(const char* display, std::span<const char* const> names, std::size_t required, PyObject* const* args,
                Py_ssize_t nargs, PyObject* kwnames, std::span<PyObject*> out) {
    const auto count = static_cast<Py_ssize_t>(names.size());
    if (nargs > count) {
        // With three names, one of them required, five positionals give "takes from 1 to 3
        // positional arguments but 5 were given".
        const std::string takes = required == names.size()
                                      ? std::to_string(count)
                                      : "from " + std::to_string(required) + " to " + std::to_string(count);
        raise(PyExc_TypeError, std::string(display) + " takes " + takes + " positional arguments but " +
                                   std::to_string(nargs) + " " + (nargs == 1 ? "was" : "were") + " given");
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Null marks a slot as not given; the duplicate and missing checks below both depend on
        // it.
        out[i] = static_cast<Py_ssize_t>(i) < nargs ? args[i] : nullptr;
    }
    const Py_ssize_t nkw = kwnames ? PyTuple_Size(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GetItem(kwnames, k);  // borrowed
        const char* key_text = key ? PyUnicode_AsUTF8AndSize(key, nullptr) : nullptr;
        if (!key_text) return false;
        // names.size() stands for "not found", as no valid slot has that index.
        std::size_t slot = names.size();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (std::string_view(key_text) == names[i]) slot = i;
        }
        if (slot == names.size()) {
            raise(PyExc_TypeError, std::string(display) + " got an unexpected keyword argument '" + key_text + "'");
            return false;
        }
        // For names a and b, the call f(1, a=2) finds slot 0 already filled by the positional.
        if (out[slot]) {
            raise(PyExc_TypeError, std::string(display) + " got multiple values for argument '" + names[slot] + "'");
            return false;
        }
        // Keyword values follow the positionals in the same array, in the order of kwnames: with
        // nargs = 2, keyword 0 is args[2].
        out[slot] = args[nargs + k];
    }
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < required; ++i) {
        if (!out[i]) missing.push_back(names[i]);
    }
    if (!missing.empty()) {
        raise(PyExc_TypeError, std::string(display) + " missing " + std::to_string(missing.size()) +
                                   " required positional " + (missing.size() == 1 ? "argument" : "arguments") + ": " +
                                   quoted_list(missing));
        return false;
    }
    return true;
}

std::optional<std::string> text_arg(PyObject* value, const char* name) {
    if (!PyUnicode_Check(value)) {
        conversion_error(value, name, "str");
        return std::nullopt;
    }
    // Lone surrogates pass through as their three-byte forms: such a text then
    // simply matches nothing, instead of failing.
    Ref bytes = Ref::steal(PyUnicode_AsEncodedString(value, "utf-8", "surrogatepass"));
    if (!bytes) return std::nullopt;
    return bytes_of(bytes.get());
}

std::optional<std::string> path_arg(PyObject* value, const char* name) {
    if (!PyUnicode_Check(value)) {
        conversion_error(value, name, "str");
        return std::nullopt;
    }
    // The file system encoding, as Python's own open() uses it.
    Ref bytes = Ref::steal(PyUnicode_EncodeFSDefault(value));
    if (!bytes) return std::nullopt;
    return bytes_of(bytes.get());
}

std::optional<std::span<const std::uint8_t>> bytes_arg(PyObject* value, const char* name) {
    // A bytearray is refused too. The span points into the object, and bytes never change or move,
    // while a bytearray can be resized.
    if (!PyBytes_Check(value)) {
        conversion_error(value, name, "bytes");
        return std::nullopt;
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(value, &data, &size) != 0) return std::nullopt;
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
}

std::optional<std::uint64_t> int_arg(PyObject* value, const char* name, std::uint64_t max, Huge huge) {
    Ref index = Ref::steal(PyNumber_Index(value));
    if (!index) {
        // Only a TypeError gets the argument name put before it; another exception, raised inside
        // __index__ for example, goes to the caller unchanged.
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            // The interpreter's own message, after the argument name.
            Ref error = Ref::steal(PyErr_GetRaisedException());
            Ref text = Ref::steal(PyObject_Str(error.get()));
            if (text) PyErr_Format(PyExc_TypeError, "argument '%s': %U", name, text.get());
        }
        return std::nullopt;
    }
    long long v = 0;
    if (huge == Huge::InterpreterError) {
        // Raises OverflowError itself beyond a C long, which has only 32 bits on Windows.
        v = PyLong_AsLong(index.get());
    } else {
        int overflow = 0;
        v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
        if (overflow != 0) v = -1;  // beyond any field: out of range below
    }
    // -1 alone does not mean failure: an argument of -1 and an overflow both give it without an
    // exception, and go on to the range check.
    if (v == -1 && PyErr_Occurred()) return std::nullopt;
    // Testing the sign first keeps the cast from turning a negative number into a huge valid one.
    // With max = 0xFFFF, 65535 passes and 65536 raises.
    if (v < 0 || static_cast<unsigned long long>(v) > max) {
        raise(PyExc_OverflowError, "out of range integral type conversion attempted");
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(v);
}

// Without this, Python could create an instance whose C++ value was never constructed. box
// allocates directly and so does not pass through here.
PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
    return raise(PyExc_TypeError,
                 "No constructor defined for " + text_attribute(reinterpret_cast<PyObject*>(type), "__name__"));
}

}  // namespace tessaly::py

#pragma once
// The binding layer: owning references, argument parsing with the module's
// exact messages, conversion of core errors, and the guard that keeps C++
// exceptions from ever reaching the interpreter.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.hpp"

namespace tessaly::py {

// An owned Python reference; move-only, released on destruction.
class Ref {
public:
    Ref() = default;
    static Ref steal(PyObject* p) { return Ref(p); }
    static Ref borrow(PyObject* p) { return Ref(Py_XNewRef(p)); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(p_);
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p_); }

    [[nodiscard]] PyObject* get() const { return p_; }
    [[nodiscard]] PyObject* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) : p_(p) {}
    PyObject* p_ = nullptr;
};

// The exception type for failures the system does not expect. Derives from
// BaseException so that ordinary `except Exception` handlers let it through.
PyObject* internal_error_type();

// Raises `type` with the outermost message of `error`; returns nullptr.
PyObject* raise(PyObject* type, const Error& error);
PyObject* raise(PyObject* type, std::string_view message);

// Runs `body`, turning any escaping C++ exception into the internal error.
template <class F>
auto guard(F&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        raise(internal_error_type(), e.what());
    } catch (...) {
        raise(internal_error_type(), "unexpected internal failure");
    }
    if constexpr (std::is_same_v<decltype(body()), int> || std::is_same_v<decltype(body()), Py_ssize_t>) {
        return -1;
    } else {
        return nullptr;
    }
}

// The name of `value`'s type as the interpreter's own messages give it.
std::string type_name(PyObject* value);

// Runs `work`, which must touch no Python object, with the interpreter lock
// released, so that other threads run meanwhile; the lock is taken back
// however `work` ends. Log records made meanwhile take the lock themselves.
template <class F>
auto without_gil(F&& work) -> decltype(work()) {
    struct Released {
        PyThreadState* state = PyEval_SaveThread();
        Released() = default;
        Released(const Released&) = delete;
        Released& operator=(const Released&) = delete;
        ~Released() { PyEval_RestoreThread(state); }
    } released;
    return work();
}

// Objects at least this large are decoded or copied with the interpreter lock
// released; for smaller ones, giving the lock up and taking it back costs more
// than the other threads gain meanwhile.
inline constexpr std::size_t kReleaseGilBytes = 64 * 1024;

// Runs `work` as without_gil does when `bytes` reaches kReleaseGilBytes, and
// with the lock held otherwise.
template <class F>
auto without_gil_if_large(std::size_t bytes, F&& work) -> decltype(work()) {
    if (bytes < kReleaseGilBytes) return work();
    return without_gil(std::forward<F>(work));
}

// New Python objects from core values.
PyObject* new_str(std::string_view utf8);
inline PyObject* new_int(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
inline PyObject* new_int(std::int64_t v) { return PyLong_FromLongLong(v); }
inline PyObject* new_bool(bool v) { return Py_NewRef(v ? Py_True : Py_False); }

// A representation's text, appended piece by piece into one buffer and made
// into a str once: no temporary strings between the pieces. The buffer lies
// within the ReprText itself, so a representation of usual length takes no
// memory from the heap; a longer one moves on into a string.
class ReprText {
public:
    ReprText& operator<<(std::string_view piece) {
        append(piece);
        return *this;
    }
    ReprText& operator<<(const char* piece) { return *this << std::string_view(piece); }
    // Integers in decimal, as std::to_string writes them.
    template <class T>
        requires std::integral<T> && (!std::same_as<T, bool>) && (!std::same_as<T, char>)
    ReprText& operator<<(T number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        append({digits, end});
        return *this;
    }
    // `text` in the quoted form of text::quoted.
    ReprText& quoted(std::string_view text);
    // `value` as text::fixed writes it.
    ReprText& fixed(double value, int decimals);
    [[nodiscard]] PyObject* str() const { return new_str(text()); }

    // The text's length; `n` more bytes at its end, to be written by the caller; the text cut back
    // to its first `length` bytes: a name is decoded straight into the text.
    [[nodiscard]] std::size_t size() const { return spilled_ ? long_text_.size() : used_; }
    char* extend(std::size_t n);
    void truncate(std::size_t length);
    [[nodiscard]] std::string_view text() const { return spilled_ ? long_text_ : std::string_view(room_, used_); }

private:
    void append(std::string_view piece) {
        if (!spilled_ && piece.size() <= kRoom - used_) {
            copy_short(room_ + used_, piece);
            used_ += piece.size();
        } else {
            std::memcpy(extend(piece.size()), piece.data(), piece.size());
        }
    }
    // Most pieces are a few bytes long: copied inline, by at most two overlapping moves.
    static void copy_short(char* to, std::string_view piece) {
        const std::size_t n = piece.size();
        const char* from = piece.data();
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 16) {
            std::memcpy(to, from, n);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }

    static constexpr std::size_t kRoom = 240;
    char room_[kRoom];
    std::size_t used_ = 0;
    bool spilled_ = false;  // the text has outgrown room_ and lies in long_text_
    std::string long_text_;
};

// A new list of `count` items, item i made by make(i); nullptr with the
// exception set when an item cannot be made.
template <class Make>
PyObject* new_list(std::size_t count, Make make) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count)));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* item = make(i);
        // PyList_SetItem steals the item, also when it fails.
        if (!item || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item) != 0) return nullptr;
    }
    return list.release();
}

// Parses FASTCALL arguments against a fixed list of parameter names, all
// required and accepted by position or keyword. `out` receives borrowed
// references. Returns false with the exception set.
bool parse_args(const char* display, std::span<const char* const> names, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, std::span<PyObject*> out);
// The same with only the first `required` parameters required; an optional
// one not given is left nullptr in `out`.
bool parse_args(const char* display, std::span<const char* const> names, std::size_t required, PyObject* const* args,
                Py_ssize_t nargs, PyObject* kwnames, std::span<PyObject*> out);

// Argument conversions; nullopt with the exception set.
std::optional<std::string> text_arg(PyObject* value, const char* name);
std::optional<std::string> path_arg(PyObject* value, const char* name);
// The contents of a bytes object, borrowed for as long as the object lives.
std::optional<std::span<const std::uint8_t>> bytes_arg(PyObject* value, const char* name);

// Integer arguments go through the interpreter's index protocol (bool and
// objects with __index__ pass, float does not), then the field's range check:
// "out of range integral type conversion attempted". An int too wide for a C
// long either raises the interpreter's own error or counts as out of range.
enum class Huge { InterpreterError, OutOfRange };
std::optional<std::uint64_t> int_arg(PyObject* value, const char* name, std::uint64_t max, Huge huge);

// A class type: through a C long, as the class index lookup takes it.
inline std::optional<std::uint16_t> u16_arg(PyObject* value, const char* name) {
    auto v = int_arg(value, name, 0xFFFF, Huge::InterpreterError);
    return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
}
// A version number: anything outside 0 to 4294967295 is out of range.
inline std::optional<std::uint32_t> u32_arg(PyObject* value, const char* name) {
    auto v = int_arg(value, name, 0xFFFFFFFF, Huge::OutOfRange);
    return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
}

// Instances of the module's types: a Python header followed by one C++ value.
template <class T>
struct Boxed {
    PyObject_HEAD
    T value;
};

template <class T>
T& unbox(PyObject* self) {
    return reinterpret_cast<Boxed<T>*>(self)->value;
}

template <class T>
PyObject* box(PyTypeObject* type, T&& value) {
    PyObject* self = PyType_GenericAlloc(type, 0);
    if (!self) return nullptr;
    new (&reinterpret_cast<Boxed<std::decay_t<T>>*>(self)->value) std::decay_t<T>(std::forward<T>(value));
    return self;
}

// The same for a type whose instances are a Boxed<T> and nothing more (no
// fields after the value, as a Sourced one has; no collector): the memory is
// taken as it comes, as PyType_GenericAlloc would clear it only for the value
// to be written over it whole. The views are made by the thousand this way.
template <class T>
PyObject* box_exact(PyTypeObject* type, T&& value) {
    using Value = std::decay_t<T>;
    void* memory = PyObject_Malloc(sizeof(Boxed<Value>));
    if (!memory) return PyErr_NoMemory();
    PyObject* self = PyObject_Init(static_cast<PyObject*>(memory), type);
    new (&reinterpret_cast<Boxed<Value>*>(self)->value) Value(std::forward<T>(value));
    return self;
}

// The dealloc of a type whose instances box_exact (or view_from) makes: their memory came from
// PyObject_Malloc and goes back there, without asking the type for its free function.
template <class T>
void dealloc_exact(PyObject* self) {
    unbox<T>(self).~T();
    PyTypeObject* type = Py_TYPE(self);
    PyObject_Free(self);
    Py_DECREF(type);
}

template <class T>
void dealloc(PyObject* self) {
    unbox<T>(self).~T();
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
    Py_DECREF(type);
}

// A FASTCALL-with-keywords function as a PyMethodDef entry.
using FastcallKw = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
inline PyCFunction as_method(FastcallKw f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }

// tp_new of every class that Python code may not construct.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

}  // namespace tessaly::py

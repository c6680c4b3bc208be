// Records become calls of logging.getLogger(name).log(level, message), with
// the name taken from the target ("tessaly::sdl::descriptor" becomes
// "tessaly.sdl.descriptor"). Records are made on the Python thread that
// called into the module; the sink still takes the interpreter lock itself,
// so a record from anywhere else is safe too. A failure inside logging cannot
// be handed back through the core, which goes on with its work: it is
// reported as unraisable, like an error in a destructor, and any exception
// that was already set is kept.

#include "python/log_bridge.hpp"

#include <string>

#include "python/exact_text.hpp"
#include "util/log.hpp"

namespace tessaly::py {

namespace {

int python_level(log::Level level) {
    switch (level) {
        case log::Level::Error: return 40;
        case log::Level::Warn: return 30;
        case log::Level::Info: return 20;
        case log::Level::Debug: return 10;
        default: return 5;  // below DEBUG; logging has no name for it
    }
}

std::string logger_name(std::string_view target) {
    std::string name;
    name.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target.compare(i, 2, "::") == 0) {
            name += '.';
            ++i;
        } else {
            name += target[i];
        }
    }
    return name;
}

Ref get_logger(std::string_view target) {
    Ref logging = Ref::steal(PyImport_ImportModule("logging"));
    if (!logging) return {};
    Ref name = Ref::steal(exact_str(logger_name(target)));
    if (!name) return {};
    return Ref::steal(PyObject_CallMethod(logging.get(), "getLogger", "O", name.get()));
}

// Holds the interpreter lock and keeps the caller's pending exception, if
// any, out of the way of the logging calls made meanwhile.
class PythonCall {
public:
    PythonCall() : gil_(PyGILState_Ensure()), pending_(PyErr_GetRaisedException()) {}
    PythonCall(const PythonCall&) = delete;
    PythonCall& operator=(const PythonCall&) = delete;
    ~PythonCall() {
        if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
        PyErr_SetRaisedException(pending_);
        PyGILState_Release(gil_);
    }

private:
    PyGILState_STATE gil_;
    PyObject* pending_;  // stolen back by PyErr_SetRaisedException
};

class PythonSink final : public log::Sink {
public:
    bool enabled(log::Level level, std::string_view target) override {
        if (!Py_IsInitialized()) return false;
        const PythonCall call;
        Ref logger = get_logger(target);
        if (!logger) return false;
        Ref answer = Ref::steal(PyObject_CallMethod(logger.get(), "isEnabledFor", "i", python_level(level)));
        if (!answer) return false;
        const int on = PyObject_IsTrue(answer.get());
        return on > 0;
    }

    void write(log::Level level, std::string_view target, std::string_view message) override {
        if (!Py_IsInitialized()) return;
        const PythonCall call;
        Ref logger = get_logger(target);
        Ref text = Ref::steal(exact_str(message));
        if (!logger || !text) return;
        // The message goes alone, without arguments, so "%" in it is not formatted.
        Ref done = Ref::steal(PyObject_CallMethod(logger.get(), "log", "iO", python_level(level), text.get()));
    }
};

PythonSink sink;

}  // namespace

bool install_log_bridge() {
    Ref logging = Ref::steal(PyImport_ImportModule("logging"));
    if (!logging) return false;
    Ref logger = Ref::steal(PyObject_CallMethod(logging.get(), "getLogger", "s", "tessaly"));
    if (!logger) return false;
    Ref handler = Ref::steal(PyObject_CallMethod(logging.get(), "NullHandler", nullptr));
    if (!handler) return false;
    Ref added = Ref::steal(PyObject_CallMethod(logger.get(), "addHandler", "O", handler.get()));
    if (!added) return false;
    log::set_sink(&sink);
    return true;
}

}  // namespace tessaly::py

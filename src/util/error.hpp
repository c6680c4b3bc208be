#pragma once
// Error values: a message and, when one error wraps another, the wrapped cause.
// Readers return Result<T>; nothing in the core throws for control flow.

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace tessaly {

struct Error {
    std::string message;
    std::shared_ptr<const Error> cause;

    // A new error whose cause is `inner`.
    [[nodiscard]] static Error wrap(std::string message, Error inner) {
        return Error{std::move(message), std::make_shared<const Error>(std::move(inner))};
    }
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), nullptr});
}

// The one error every read reports when too few bytes remain.
inline constexpr const char* kEndOfData = "failed to fill whole buffer";

inline std::unexpected<Error> end_of_data() { return fail(kEndOfData); }

}  // namespace tessaly

// Evaluates a Result expression; returns its error from the enclosing function,
// otherwise yields its value.
#define TESSALY_CONCAT_INNER(a, b) a##b
#define TESSALY_CONCAT(a, b) TESSALY_CONCAT_INNER(a, b)
#define TRY_IMPL(var, expr)                                 \
    auto var = (expr);                                      \
    if (!var) return std::unexpected(std::move(var).error())
// TRY(x, expr): declares x = *expr, or propagates the error.
#define TRY(name, expr)                                                 \
    TRY_IMPL(TESSALY_CONCAT(try_result_, __LINE__), expr);              \
    auto name = *std::move(TESSALY_CONCAT(try_result_, __LINE__))
// TRY_VOID(expr): propagates the error of a Result/Status whose value is not needed.
#define TRY_VOID(expr)                                                  \
    do {                                                                \
        auto try_status_ = (expr);                                      \
        if (!try_status_) return std::unexpected(std::move(try_status_).error()); \
    } while (0)

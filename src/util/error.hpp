#pragma once
// Error values: a message, the wrapped cause when one error wraps another, and
// the byte offset where the failing read started when a single one applies.
// Readers return Result<T>; nothing in the core throws for control flow.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tessaly {

struct Error {
    std::string message;
    std::shared_ptr<const Error> cause;
    // Within the bytes the failing reader was given.
    std::optional<std::uint64_t> offset;
    // The errno of the failing system call, 0 for any other failure.
    int system_code = 0;

    // A new error whose cause is `inner`; it keeps the offset of the innermost failing read.
    [[nodiscard]] static Error wrap(std::string message, Error inner) {
        const std::optional<std::uint64_t> at = inner.offset;
        return Error{std::move(message), std::make_shared<const Error>(std::move(inner)), at, 0};
    }

    // The innermost error of the chain of causes.
    [[nodiscard]] const Error& innermost() const { return cause ? cause->innermost() : *this; }
};

// A value or the error that stopped it; Status when there is no value. Neither may be dropped
// unlooked at: a discarded call is a failure gone unseen. Their default constructors are written
// out so that `return {};` runs std::expected's alone: an implicit one would have the whole object,
// the error's room included, zeroed first.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
    constexpr Result()
        requires std::is_default_constructible_v<T>
        : std::expected<T, Error>() {}
};

class [[nodiscard]] Status : public std::expected<void, Error> {
public:
    using std::expected<void, Error>::expected;
    constexpr Status() noexcept {}
};

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), nullptr, std::nullopt, 0});
}

// A failure of the value whose read started at `offset`.
inline std::unexpected<Error> fail_at(std::uint64_t offset, std::string message) {
    return std::unexpected(Error{std::move(message), nullptr, offset, 0});
}

// The one error every read reports when too few bytes remain.
inline constexpr const char* kEndOfData = "failed to fill whole buffer";

inline std::unexpected<Error> end_of_data(std::uint64_t offset) { return fail_at(offset, kEndOfData); }

}  // namespace tessaly

// Evaluates a Result expression; returns its error from the enclosing function,
// otherwise yields its value.
#define TESSALY_CONCAT_INNER(a, b) a##b
#define TESSALY_CONCAT(a, b) TESSALY_CONCAT_INNER(a, b)
#define TRY_IMPL(var, expr) \
    auto var = (expr);      \
    if (!var) return std::unexpected(std::move(var).error())
// TRY(x, expr): declares x = *expr, or propagates the error.
#define TRY(name, expr)                                    \
    TRY_IMPL(TESSALY_CONCAT(try_result_, __LINE__), expr); \
    auto name = *std::move(TESSALY_CONCAT(try_result_, __LINE__))
// TRY_VOID(expr): propagates the error of a Result/Status whose value is not needed.
#define TRY_VOID(expr)                                                            \
    do {                                                                          \
        auto try_status_ = (expr);                                                \
        if (!try_status_) return std::unexpected(std::move(try_status_).error()); \
    } while (0)

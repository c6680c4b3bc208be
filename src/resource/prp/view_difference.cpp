/*
 * Walks two view values in step and collects the places where they differ, as a path with a copy
 * of each side. value_differences lets two records of one shape through to a Walk, whose
 * attributes, values and items call one another down the tree. They share one path string: each
 * level appends its own step, descends, then cuts the string back to its former length, so differ
 * can record it as it stands.
 */
#include "resource/prp/view_difference.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>

namespace tessaly::prp {

namespace {

const ViewValue kNone{};

bool is_number(const ViewValue& v) {
    return std::holds_alternative<bool>(v.value) || std::holds_alternative<std::int64_t>(v.value) ||
           std::holds_alternative<double>(v.value);
}

std::int64_t integer_of(const ViewValue& v) {
    if (const bool* b = std::get_if<bool>(&v.value)) return *b ? 1 : 0;
    return std::get<std::int64_t>(v.value);
}

// Python's == of an int (or bool) and a float: exact, whatever the magnitude.
bool integer_equals(std::int64_t i, double d) {
    // The range test comes first because casting a double outside the int64 range is undefined; it
    // also turns NaN away. The double is converted, not the integer, as 2**53 + 1 would round to
    // 2**53 as a double and seem equal to it.
    constexpr double kLimit = 9223372036854775808.0;  // 2**63
    return d >= -kLimit && d < kLimit && std::trunc(d) == d && static_cast<std::int64_t>(d) == i;
}

// Python's == of two numbers, except that two NaNs are the same here.
bool same_number(const ViewValue& a, const ViewValue& b) {
    const double* x = std::get_if<double>(&a.value);
    const double* y = std::get_if<double>(&b.value);
    if (x && y) return *x == *y || (std::isnan(*x) && std::isnan(*y));
    // Past the line above at most one side is a double, so integer_of gets a bool or an integer
    // and its std::get cannot throw.
    if (x) return integer_equals(integer_of(b), *x);
    if (y) return integer_equals(integer_of(a), *y);
    return integer_of(a) == integer_of(b);
}

// Whether two values are None, equal texts or equal bytes.
bool same_plain(const ViewValue& a, const ViewValue& b) {
    if (std::holds_alternative<std::monostate>(a.value)) return std::holds_alternative<std::monostate>(b.value);
    if (const auto* s = std::get_if<std::string>(&a.value)) {
        const auto* t = std::get_if<std::string>(&b.value);
        return t && *s == *t;
    }
    if (const auto* s = std::get_if<std::vector<std::uint8_t>>(&a.value)) {
        const auto* t = std::get_if<std::vector<std::uint8_t>>(&b.value);
        return t && *s == *t;
    }
    return false;
}

class Walk {
public:
    explicit Walk(std::vector<ValueDifference>& out) : out_(out) {}

    void values(const ViewValue& a, const ViewValue& b) {
        if (is_number(a) && is_number(b)) {
            if (!same_number(a, b)) differ(a, b);
            return;
        }
        const Uoid* old_key = std::get_if<Uoid>(&a.value);
        const Uoid* new_key = std::get_if<Uoid>(&b.value);
        if (old_key || new_key) {
            if (!old_key || !new_key || old_key->class_type != new_key->class_type || old_key->name != new_key->name)
                differ(a, b);
            return;
        }
        const auto* old_list = std::get_if<ValueList>(&a.value);
        const auto* new_list = std::get_if<ValueList>(&b.value);
        if (old_list && new_list) return items(old_list->items, new_list->items);
        const auto* old_record = std::get_if<ValueRecord>(&a.value);
        const auto* new_record = std::get_if<ValueRecord>(&b.value);
        // Shapes are compared by address. Records of different shapes, like a list against a text,
        // fall through to same_plain, which returns false, so they are reported whole.
        if (old_record && new_record && old_record->shape == new_record->shape)
            return attributes(*old_record, *new_record);
        if (!same_plain(a, b)) differ(a, b);
    }

    void attributes(const ValueRecord& a, const ValueRecord& b) {
        const std::size_t at = path_.size();
        const auto& names = a.shape->attributes;
        for (std::size_t i = 0; i < names.size(); ++i) {
            path_.append(at == 0 ? "" : ".").append(names[i]);
            // Both attribute vectors are indexed unchecked, so each needs as many entries as the
            // shape has names.
            values(a.attributes[i], b.attributes[i]);
            path_.resize(at);
        }
    }

private:
    void items(const ViewValues& a, const ViewValues& b) {
        const std::size_t at = path_.size();
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            path_.append("[").append(std::to_string(i)).append("]");
            // The shorter list is padded with None: [a, b] against [a] compares b with None at
            // index 1, while [a] against [a, None] shows no difference.
            values(i < a.size() ? a[i] : kNone, i < b.size() ? b[i] : kNone);
            path_.resize(at);
        }
    }

    void differ(const ViewValue& a, const ViewValue& b) { out_.push_back({path_, a, b}); }

    std::vector<ValueDifference>& out_;
    std::string path_;
};

}  // namespace

std::vector<ValueDifference> value_differences(const ViewValue& old_view, const ViewValue& new_view) {
    std::vector<ValueDifference> out;
    const auto* a = std::get_if<ValueRecord>(&old_view.value);
    const auto* b = std::get_if<ValueRecord>(&new_view.value);
    if (a && b && a->shape == b->shape) Walk(out).attributes(*a, *b);
    return out;
}

}  // namespace tessaly::prp

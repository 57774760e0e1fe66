// What the core needs of a coefficient kind, and the shortcuts a kind may add. A kind lives in a
// namespace of its own (not veldra itself), where its operations are found by argument-dependent
// lookup.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "containers.hpp"

namespace veldra {

// What every kind has: a default-constructed value is the zero of the kind; copies are
// independent; is_zero, the product, the difference and the negation. normalize_row rescales a
// non-empty row, as an Equation or a FlatRow, in place by one common factor and keeps its ids.
template <class C>
concept Coefficient = std::default_initializable<C> && std::copyable<C> &&
                      requires(const C& a, const C& b, Equation<C>& row, FlatRow<C>& flat) {
                          { is_zero(a) } -> std::same_as<bool>;
                          { a * b } -> std::same_as<C>;
                          { a - b } -> std::same_as<C>;
                          { -a } -> std::same_as<C>;
                          normalize_row(row);
                          normalize_row(flat);
                      };

// The shortcuts the elimination takes for speed. The core calls them through the dispatchers
// below, which call a function of the same name in the kind's namespace where there is one and
// otherwise the default, written from the operations above. A default never takes a shortcut, so
// a kind overrides one only where it pays, and its override must give the same rows:
// - is_one(a), is_minus_one(a) (default false): let an elimination whose multiplier is 1 skip the
//   products by it, and one whose multiplier is -1 flip the row's sign instead of negating its
//   entries.
// - negate(x): x := -x. multiply_by(x, b): x := x*b. subtract_product(x, b, c, work):
//   x := x - b*c, with work as storage the caller keeps. negated_product(b, c): -(b*c). An
//   override computes the same value in place.
// - divide_common_factor(c0, ci, reduced_c0) (default false): may divide the two multipliers of
//   an elimination by a common factor that normalize_row would take out of the combined row
//   anyway, so that the normalised row stays the same; returns whether it did, with c0's quotient
//   in reduced_c0.
// - can_defer_normalize(row) (default false): whether a row just reduced may stay unnormalised
//   while it is reduced further. That must give the same rows as normalising it at once, so a kind
//   allows it only where normalize_row takes out whatever factor the row has gathered meanwhile.
// - can_reduce_by_normalized(pivot) (default false): whether eliminating by means of the
//   normalised pivot gives the same rows, once normalised, as eliminating by means of the pivot
//   itself, so that a pass may keep a normalised copy of a pivot it uses many times.
// - end_thread(std::type_identity<C>) (default nothing): called last by each thread that a pass
//   starts, for a kind whose library keeps caches per thread that would outlive it.
// - rows_are_canonical(std::type_identity<C>) (default false): whether normalize_row gives a row
//   one form whatever factor it holds, so that any way of reducing a row gives the same row once
//   normalised; back substitution may then split the reduction of a long row over threads.
// - leading_sign(a) (no default): +1 or -1, the sign of a's leading coefficient (a not zero), for a
//   kind whose rows are one form up to their sign once normalised, and whose normalize_row and
//   divide_common_factor divide by factors of positive leading sign: the sign of a row reduced by
//   others is then its pivot coefficient's times those of theirs, and back substitution may split
//   the reduction of a long row as for canonical rows, giving the row that sign.

// The coefficient of a row, an Equation<C> or a FlatRow<C>.
template <class Row>
using RowCoefficient = std::remove_cvref_t<decltype(std::declval<const Row&>().begin()->second)>;

namespace shortcuts {

// Unqualified lookup stops at these, never at the dispatchers of the same names in veldra, so a
// call below finds the kind's own function by argument-dependent lookup or nothing.
void is_one() = delete;
void is_minus_one() = delete;
void negate() = delete;
void multiply_by() = delete;
void subtract_product() = delete;
void negated_product() = delete;
void divide_common_factor() = delete;
void can_defer_normalize() = delete;
void can_reduce_by_normalized() = delete;
void end_thread() = delete;
void rows_are_canonical() = delete;
void leading_sign() = delete;

template <class C>
concept HasLeadingSign = requires(const C& a) {
    { leading_sign(a) } -> std::same_as<int>;
};

struct IsOne {
    template <Coefficient C>
    bool operator()(const C& a) const {
        if constexpr (requires { is_one(a); })
            return is_one(a);
        else
            return false;
    }
};

struct IsMinusOne {
    template <Coefficient C>
    bool operator()(const C& a) const {
        if constexpr (requires { is_minus_one(a); })
            return is_minus_one(a);
        else
            return false;
    }
};

struct Negate {
    template <Coefficient C>
    void operator()(C& x) const {
        if constexpr (requires { negate(x); })
            negate(x);
        else
            x = -x;
    }
};

struct MultiplyBy {
    template <Coefficient C>
    void operator()(C& x, const C& b) const {
        if constexpr (requires { multiply_by(x, b); })
            multiply_by(x, b);
        else
            x = x * b;
    }
};

struct SubtractProduct {
    template <Coefficient C>
    void operator()(C& x, const C& b, const C& c, C& work) const {
        if constexpr (requires { subtract_product(x, b, c, work); })
            subtract_product(x, b, c, work);
        else
            x = x - b * c;
    }
};

struct NegatedProduct {
    template <Coefficient C>
    C operator()(const C& b, const C& c) const {
        if constexpr (requires { negated_product(b, c); })
            return negated_product(b, c);
        else
            return -(b * c);
    }
};

struct DivideCommonFactor {
    template <Coefficient C>
    bool operator()(const C& c0, C& ci, C& reduced_c0) const {
        if constexpr (requires { divide_common_factor(c0, ci, reduced_c0); })
            return divide_common_factor(c0, ci, reduced_c0);
        else
            return false;
    }
};

struct CanDeferNormalize {
    template <class Row>
        requires Coefficient<RowCoefficient<Row>>
    bool operator()(const Row& row) const {
        if constexpr (requires { can_defer_normalize(row); })
            return can_defer_normalize(row);
        else
            return false;
    }
};

struct CanReduceByNormalized {
    template <class Row>
        requires Coefficient<RowCoefficient<Row>>
    bool operator()(const Row& pivot) const {
        if constexpr (requires { can_reduce_by_normalized(pivot); })
            return can_reduce_by_normalized(pivot);
        else
            return false;
    }
};

struct EndThread {
    template <Coefficient C>
    void operator()(std::type_identity<C> kind) const {
        if constexpr (requires { end_thread(kind); }) end_thread(kind);
    }
};

struct LeadingSign {
    template <Coefficient C>
        requires HasLeadingSign<C>
    int operator()(const C& a) const {
        return leading_sign(a);
    }
};

struct RowsAreCanonical {
    template <Coefficient C>
    bool operator()(std::type_identity<C> kind) const {
        if constexpr (requires { rows_are_canonical(kind); })
            return rows_are_canonical(kind);
        else
            return false;
    }
};

} // namespace shortcuts

// The dispatchers. Being objects, not functions, they are not candidates of argument-dependent
// lookup, so a kind's function of the same name never competes with them. Code in a kind's
// namespace within veldra that names a shortcut the kind does not define calls the dispatcher,
// and so gets the default.
inline constexpr shortcuts::IsOne is_one{};
inline constexpr shortcuts::IsMinusOne is_minus_one{};
inline constexpr shortcuts::Negate negate{};
inline constexpr shortcuts::MultiplyBy multiply_by{};
inline constexpr shortcuts::SubtractProduct subtract_product{};
inline constexpr shortcuts::NegatedProduct negated_product{};
inline constexpr shortcuts::DivideCommonFactor divide_common_factor{};
inline constexpr shortcuts::CanDeferNormalize can_defer_normalize{};
inline constexpr shortcuts::CanReduceByNormalized can_reduce_by_normalized{};
inline constexpr shortcuts::EndThread end_thread{};
inline constexpr shortcuts::RowsAreCanonical rows_are_canonical{};
inline constexpr shortcuts::LeadingSign leading_sign{};
using shortcuts::HasLeadingSign;

} // namespace veldra

// Rebuilds the core's containers with their coefficients converted entry by entry, for the
// boundary between a module's Python-facing types and the core.
#pragma once

#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "containers.hpp"

namespace veldra {

// `convert` maps one coefficient to std::optional of the target coefficient; an empty optional
// leaves the entry out. Ids, keys and every order are kept.
template <class A, class F>
auto convert_coefficients(const std::map<IntegralId, A>& equation, const F& convert);
template <class T, class F>
auto convert_coefficients(const std::pair<IntegralId, T>& item, const F& convert);
template <class T, class F>
auto convert_coefficients(const std::vector<T>& items, const F& convert);

template <class A, class F>
auto convert_coefficients(const std::map<IntegralId, A>& equation, const F& convert) {
    using B = typename std::invoke_result_t<const F&, const A&>::value_type;
    std::map<IntegralId, B> converted;
    for (const auto& [id, coefficient] : equation) {
        if (auto value = convert(coefficient)) converted.emplace_hint(converted.end(), id, std::move(*value));
    }
    return converted;
}

template <class T, class F>
auto convert_coefficients(const std::pair<IntegralId, T>& item, const F& convert) {
    return std::pair{item.first, convert_coefficients(item.second, convert)};
}

template <class T, class F>
auto convert_coefficients(const std::vector<T>& items, const F& convert) {
    std::vector<decltype(convert_coefficients(std::declval<const T&>(), convert))> converted;
    converted.reserve(items.size());
    for (const auto& item : items) converted.push_back(convert_coefficients(item, convert));
    return converted;
}

} // namespace veldra

#pragma once

namespace quenor::rt {

// A visitor made of one lambda for each alternative: std::visit(Overload{[](const A&) {...},
// [](const B&) {...}}, value).
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace quenor::rt
